// Reply bodies in the running program: thousands of replies taken by the page leave no
// descriptor, shared memory or mapping behind, in the program or in its web process, even with a
// low limit on open descriptors; the web-process extension's directory, left by a killed run and
// refused in a runtime directory that others can change (the page then takes the plain road).
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDir, makeDirs, MAIN_TITLE, Program, startDisplay, waitFor, type Dirs, type Display } from './harness';

const FD_LIMIT = 512;

interface Held { fds: number; memfds: number; memfdBytes: number; replyMaps: number; shmemKb: number }

function parentOf(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}
function nameOf(pid: number): string {
  try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; }
}
/** The web processes started by `program`, at any depth (a sandbox may stand between them). */
function webProcessesOf(program: number): number[] {
  const pids = readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
  const below = (pid: number) => {
    for (let p = pid; p > 1;) {
      try { p = parentOf(p); } catch { return false; }
      if (p === program) return true;
    }
    return false;
  };
  return pids.filter((pid) => nameOf(pid) === 'WebKitWebProces' && below(pid));
}
/** What `pid` holds open: descriptors, memfds (and their bytes), mappings of reply files, shared memory. */
function held(pid: number): Held {
  const out: Held = { fds: 0, memfds: 0, memfdBytes: 0, replyMaps: 0, shmemKb: 0 };
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    let target = '';
    try { target = readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { continue; }
    out.fds++;
    if (target.startsWith('/memfd:')) {
      out.memfds++;
      try { out.memfdBytes += statSync(`/proc/${pid}/fd/${fd}`).size; } catch { /* closed meanwhile */ }
    }
  }
  out.replyMaps = readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').filter((l) => l.includes('memfd:tabulexa-reply')).length;
  const shmem = /^RssShmem:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  out.shmemKb = shmem ? Number(shmem[1]) : 0;
  return out;
}
function limitDescriptors(pid: number) {
  execFileSync('prlimit', [`--pid=${pid}`, `--nofile=${FD_LIMIT}:${FD_LIMIT}`]);
  expect(readFileSync(`/proc/${pid}/limits`, 'utf8')).toMatch(new RegExp(`Max open files\\s+${FD_LIMIT}\\s+${FD_LIMIT}`));
}

describe('reply bodies under long use', () => {
  let program: Program;
  let dir: string;

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'tabulexa-reply-road-'));
    program = await Program.start({ env: { ODBCSYSINI: join(buildDir, 'odbc') } });
    await program.useWindow('main');
  });

  afterAll(async () => {
    await program?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('thousands of small and large replies taken by the page leave no descriptor or memory behind', async () => {
    const pid = (await program.windowProperties((await program.windowIds(MAIN_TITLE))[0])).pid!;
    expect(readlinkSync(`/proc/${pid}/exe`)).toBe(join(buildDir, 'tabulexa'));
    const webs = webProcessesOf(pid);
    expect(webs.length).toBeGreaterThan(0);
    for (const p of [pid, ...webs]) limitDescriptors(p);

    expect(await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dir, 'road.db')};` }))
      .toEqual({ ok: true, value: null });
    // 2,000 rows of 1,000 characters: a reply of about 2 MB, past the size where its block is mapped.
    await program.invoke('execute_sql_query', {
      query: `CREATE TABLE big AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000)
              SELECT i, hex(randomblob(500)) AS v FROM c`,
    });
    // The reply is the statement's texts joined: one JSON array of 2,000 objects.
    const rows = `SELECT CASE WHEN i = 1 THEN '[' ELSE ',' END || '{"i":' || i || ',"v":"' || v || '"}' ||
                  CASE WHEN i = 2000 THEN ']' ELSE '' END FROM big ORDER BY i`;
    // As runSqlQuery asks: the reply parsed in the web process as the page takes it. `rounds` runs
    // of `small` one-row replies, `large` 2 MB ones between them; every reply is checked.
    const road = (small: number, large: number) => program.settle<{ small: number; large: number }>(`
      const T = window.__TABULEXA__;
      if (!T.takesBodies) throw new Error('the web-process extension is not loaded');
      const ask = (query) => T.invoke('execute_sql_query', { query }, { json: true }).then((r) => r.json);
      let small = 0, large = 0;
      for (let i = 0; i < arguments[0]; i += 10) {
        const batch = await Promise.all(Array.from({ length: 10 }, (_, k) => ask('SELECT ' + (i + k))));
        batch.forEach((n, k) => { if (n === i + k) small++; });
        if (large < arguments[1] && i % Math.floor(arguments[0] / arguments[1]) === 0) {
          const rows = await ask(arguments[2]);
          if (rows.length === 2000 && rows[1999].i === 2000 && rows[0].v.length === 1000) large++;
        }
      }
      return { small, large };`, [small, large, rows]);

    // A first round starts whatever the page and WebKit start once.
    expect(await road(200, 4)).toEqual({ ok: true, value: { small: 200, large: 4 } });
    const before = [pid, ...webs].map(held);
    expect(await road(3000, 30)).toEqual({ ok: true, value: { small: 3000, large: 30 } });
    const after = [pid, ...webs].map(held);

    for (const [i, p] of [pid, ...webs].entries()) {
      const what = `${nameOf(p)} ${p}: ${JSON.stringify(before[i])} -> ${JSON.stringify(after[i])}`;
      // A handful of descriptors WebKit opens on its own; a leak here would be one per reply.
      expect(after[i].fds, what).toBeLessThanOrEqual(before[i].fds + 8);
      expect(after[i].memfds, what).toBeLessThanOrEqual(before[i].memfds + 2);
      expect(after[i].memfdBytes, what).toBeLessThanOrEqual(before[i].memfdBytes + (1 << 20));
      expect(after[i].replyMaps, what).toBe(0);
      // The program's own shared memory also holds the window's X pixmaps, which vary with drawing;
      // its reply memory is counted exactly by the memfd figures above.
      if (i > 0) expect(after[i].shmemKb, what).toBeLessThanOrEqual(before[i].shmemKb + 4096);
    }
    // The program still answers, and a reply is still read whole.
    expect(await road(10, 1)).toEqual({ ok: true, value: { small: 10, large: 1 } });
  });
});

describe('the web-process extension\'s directory', () => {
  let display: Display;
  let dirs: Dirs;
  const extensionDirs = () => readdirSync(dirs.runtime).filter((n) => n.startsWith('tabulexa-web-'));

  beforeAll(async () => {
    display = await startDisplay();
    dirs = makeDirs();
  });
  afterAll(async () => {
    await display?.stop();
    if (dirs) rmSync(dirs.root, { recursive: true, force: true });
  });

  it('a run killed outright leaves its directory, and the next start removes it', async () => {
    const first = await Program.start({ webdriver: false, display, dirs });
    const pid = first.child!.process.pid!;
    const left = await waitFor(() => extensionDirs().find((n) => n.startsWith(`tabulexa-web-${pid}-`)), 'the extension directory');
    first.child!.process.kill('SIGKILL');
    await first.child!.finished;
    expect(existsSync(join(dirs.runtime, left))).toBe(true);

    const second = await Program.start({ webdriver: false, display, dirs });
    try {
      const next = second.child!.process.pid!;
      await waitFor(() => extensionDirs().some((n) => n.startsWith(`tabulexa-web-${next}-`)), 'the new extension directory');
      expect(extensionDirs().filter((n) => !n.startsWith(`tabulexa-web-${next}-`))).toEqual([]);
    } finally {
      await second.stop();
    }
    expect(extensionDirs()).toEqual([]);
  });

  it('under a runtime directory others can change, the extension stays off, says why once, and pages take the plain road', async () => {
    chmodSync(dirs.runtime, 0o777);
    try {
      const plain = await Program.start({ webdriver: false, display, dirs });
      await waitFor(() => plain.child!.stderr.includes('web-process extension not loaded'), 'the reason on stderr');
      await new Promise((r) => setTimeout(r, 1500));
      await plain.stop();
      const said = plain.child!.stderr.split('\n').filter((l) => l.includes('web-process extension not loaded'));
      expect(said, plain.child!.stderr).toEqual([
        `tabulexa: web-process extension not loaded: ${dirs.runtime} can be changed by other users (writable by others, without the sticky bit)`]);
      expect(extensionDirs()).toEqual([]);

      const program = await Program.start({ display, dirs, env: { ODBCSYSINI: join(buildDir, 'odbc') } });
      try {
        await program.useWindow('main');
        expect(extensionDirs()).toEqual([]);
        expect(await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dirs.root, 'plain.db')};` }))
          .toEqual({ ok: true, value: null });
        const seen = await program.settle(`
          const T = window.__TABULEXA__;
          const rows = await T.invoke('execute_sql_query', { query: arguments[0] }, { json: true });
          const text = await T.invoke('execute_sql_query', { query: arguments[0] }, { body: true });
          return { takes: T.takesBodies, rows, text };`, [`SELECT '[{"a":"' || char(945, 128512) || '"}]'`]);
        expect(seen).toEqual({ ok: true, value: { takes: false, rows: { json: [{ a: 'α😀' }] }, text: '[{"a":"α😀"}]' } });
      } finally {
        await program.stop();
      }
    } finally {
      chmodSync(dirs.runtime, 0o700);
    }
  });
});
