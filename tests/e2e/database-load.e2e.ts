// Database work under load in the running program, with psqlODBC (registered under the SQL Server
// driver name) against a private PostgreSQL server: many queries at once, and the program ended
// by its user while queries are under way. Under an ASan build (TABULEXA_BUILD_DIR) the reports of
// every process go to files that the shut-down case reads.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDir, MAIN_TITLE, Program, repoRoot, waitFor } from './harness';

const pgScript = join(repoRoot, 'tests/support/pg.sh');

describe('database work in the running program', () => {
  let dir: string;
  let pg: Record<string, string> = {};
  let env: Record<string, string>;
  let connectionString: string;

  const sessions = () => Number(execFileSync('bash', [pgScript, 'psql', pg.PG_DIR, '-c',
    "SELECT count(*) FROM pg_stat_activity WHERE usename = 'tabulexa'"], { encoding: 'utf8' }).trim());
  const sanitizerReports = () => readdirSync(dir).filter((f) => f.startsWith('sanitizer.'))
    .map((f) => readFileSync(join(dir, f), 'utf8'));

  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), 'tabulexa-db-load-'));
    const out = execFileSync('bash', [pgScript, 'start'], { encoding: 'utf8' });
    pg = Object.fromEntries(out.trim().split('\n').map((line) => {
      const at = line.indexOf('=');
      return [line.slice(0, at), line.slice(at + 1)];
    }));
    connectionString = `Driver={ODBC Driver 18 for SQL Server};Server=127.0.0.1;Port=${pg.PGPORT};` +
      `Database=${pg.PGDATABASE};Uid=${pg.PGUSER};Pwd=${pg.PGPASSWORD};`;
    const log = `log_path=${join(dir, 'sanitizer')}`;
    env = {
      ODBCSYSINI: join(buildDir, 'odbc'),
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, log].filter(Boolean).join(':'),
      UBSAN_OPTIONS: [process.env.UBSAN_OPTIONS, log].filter(Boolean).join(':'),
    };
  });

  afterAll(() => {
    if (pg.PG_DIR) execFileSync('bash', [pgScript, 'stop', pg.PG_DIR]);
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('answers 500 queries sent at once, each with its own reply, on a capped set of sessions', async () => {
    const program = await Program.start({ env });
    try {
      await program.useWindow('main');
      expect(await program.invoke('open_connection', { connectionString })).toEqual({ ok: true, value: null });
      const most = { sessions: 0 };
      let sending = true;
      const watch = (async () => {
        while (sending) {
          most.sessions = Math.max(most.sessions, sessions());
          await new Promise((r) => setTimeout(r, 50));
        }
      })();
      const replies = await program.settle<{ ok: boolean; value?: string; error?: string }[]>(`
        const T = window.__TABULEXA__;
        const calls = [];
        for (let i = 0; i < 500; i++) {
          calls.push(T.invoke('execute_sql_query', { query: "SELECT 'reply ' || " + i + " FROM pg_sleep(0.005)" })
            .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })));
        }
        return await Promise.all(calls);`);
      sending = false;
      await watch;
      expect(replies.ok).toBe(true);
      const got = replies.ok ? replies.value : [];
      expect(got).toHaveLength(500);
      const wrong = got.map((r, i) => ({ i, r })).filter(({ i, r }) => !r.ok || r.value !== `reply ${i}`);
      expect(wrong.slice(0, 5)).toEqual([]);
      expect(most.sessions).toBeGreaterThan(0);
      expect(most.sessions).toBeLessThanOrEqual(8);
      // Served afterwards as before.
      expect(await program.invoke('execute_sql_query', { query: "SELECT 'after'" })).toEqual({ ok: true, value: 'after' });
    } finally {
      await program.stop();
    }
  });

  it('ends cleanly when its window is closed while queries are under way', async () => {
    const program = await Program.start({ env });
    let pid: number | null = null;
    try {
      await program.useWindow('main');
      expect(await program.invoke('open_connection', { connectionString })).toEqual({ ok: true, value: null });
      // Queries that end all through the shut-down: some before, some while it waits, some after it.
      await program.exec(`
        const T = window.__TABULEXA__;
        for (let i = 0; i < 60; i++)
          T.invoke('execute_sql_query', { query: "SELECT 'late' FROM pg_sleep(" + (0.1 * (i % 50)) + ")" }).catch(() => {});`);
      await waitFor(async () => sessions() >= 8 || undefined, 'the queries to be under way', 20_000, 50);
      const id = (await program.windowIds(MAIN_TITLE))[0];
      expect(id).toBeTruthy();
      pid = (await program.windowProperties(id)).pid;
      expect(pid).toBeTruthy();
      await program.tool('wmctrl', ['-i', '-c', id]);
      await waitFor(() => {
        try {
          const state = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0];
          return state === 'Z' || undefined;
        } catch {
          return true;
        }
      }, 'the program to end', 20_000, 100);
    } finally {
      try {
        await program.stop();
      } catch {
        // the session ended with the program
      }
    }
    // Memory errors and undefined behaviour; leaks are the native suites' concern.
    const reports = sanitizerReports();
    expect(reports.filter((r) => /AddressSanitizer|runtime error/.test(r))).toEqual([]);
  });
});
