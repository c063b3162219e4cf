// The program's own commands from the embedded page of the running program, with real drivers:
// SQLite ODBC and psqlODBC (registered under the SQL Server driver name) against a private
// PostgreSQL server; and a page of another origin that is refused.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { createServer as createTcpServer, type Server as TcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDir, freePort, Program, repoRoot } from './harness';

const pgScript = join(repoRoot, 'tests/support/pg.sh');
const invalid = (key: string, cmd: string) => `invalid args \`${key}\` for command \`${cmd}\`: `;
const missing = (key: string, cmd: string) => `${invalid(key, cmd)}command ${cmd} missing required key ${key}`;

function listen(server: Server | TcpServer, port: number) {
  return new Promise<void>((resolve) => server.listen(port, '127.0.0.1', () => resolve()));
}
function close(server: Server | TcpServer) {
  return new Promise<void>((resolve) => server.close(() => resolve()));
}

describe('native commands in the running program', () => {
  let program: Program;
  let dir: string;
  let probe: TcpServer;
  let probePort: number;
  let pg: Record<string, string> = {};

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'tabulexa-commands-'));
    probePort = await freePort();
    probe = createTcpServer((socket) => socket.destroy());
    await listen(probe, probePort);
    const out = execFileSync('bash', [pgScript, 'start'], { encoding: 'utf8' });
    pg = Object.fromEntries(out.trim().split('\n').map((line) => {
      const at = line.indexOf('=');
      return [line.slice(0, at), line.slice(at + 1)];
    }));
    program = await Program.start({
      env: { ODBCSYSINI: join(buildDir, 'odbc'), TABULEXA_PROBE_PORT: String(probePort) },
    });
    await program.useWindow('main');
  });

  afterAll(async () => {
    await program?.stop();
    if (probe?.listening) await close(probe);
    if (pg.PG_DIR) execFileSync('bash', [pgScript, 'stop', pg.PG_DIR]);
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('answers each call once, with the replies and rejection texts of the dispatcher', async () => {
    const sqlite = `Driver={SQLite3};Database=${join(dir, 'office.db')};`;
    const token = 'eyJ0eXAi.\u03b5\u03bb "q" \\ 😀';
    const steps: [string, unknown, { ok: boolean; value?: unknown; error?: unknown }][] = [
      ['get_token', {}, { ok: true, value: '' }],
      ['set_token', {}, { ok: false, error: missing('token', 'set_token') }],
      ['set_token', { token: 42 }, { ok: false, error: `${invalid('token', 'set_token')}invalid type: integer \`42\`, expected a string` }],
      ['set_token', { token }, { ok: true, value: null }],
      ['set_token', { token: null }, { ok: false, error: `${invalid('token', 'set_token')}invalid type: null, expected a string` }],
      ['get_token', { unrelated: 'keys' }, { ok: true, value: token }],
      ['Check_online', {}, { ok: false, error: 'Command Check_online not found' }],
      ['get_token ', {}, { ok: false, error: 'Command get_token  not found' }],
      ['get_connection_string', {}, { ok: false, error: 'No connection string set' }],
      ['check_connection', {}, { ok: true, value: false }],
      ['execute_sql_query', {}, { ok: false, error: missing('query', 'execute_sql_query') }],
      ['execute_sql_query', { query: 'SELECT 1' }, { ok: false, error: 'No connection string set' }],
      ['open_connection', { connectionString: '' }, { ok: true, value: null }],
      ['get_connection_string', {}, { ok: true, value: '' }],
      // only the installation's driver names are stored; a library path or an unknown name is refused
      ['open_connection', { connectionString: `Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=${join(dir, 'lib.db')};` },
        { ok: false, error: 'Failed to connect to the database using the connection string' }],
      ['open_connection', { connectionString: 'Driver={No Such Driver};Pwd=secret;' }, { ok: false, error: 'Failed to connect to the database using the connection string' }],
      ['open_connection', { connectionString: `FILEDSN=${join(dir, 'x.dsn')};` }, { ok: false, error: 'Failed to connect to the database using the connection string' }],
      ['get_connection_string', {}, { ok: true, value: '' }],
      ['open_connection', { connectionString: 'Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Pwd=secret;' }, { ok: true, value: null }],
      ['check_connection', {}, { ok: true, value: false }],
      ['execute_sql_query', { query: 'SELECT 1' }, { ok: false, error: 'Failed to connect to the database using the connection string' }],
      ['open_connection', { connectionString: sqlite }, { ok: true, value: null }],
      ['check_connection', {}, { ok: true, value: true }],
      ['execute_sql_query', { query: 'CREATE TABLE t (id INTEGER, v TEXT)' }, { ok: false, error: 'Query did not return any results' }],
      ['execute_sql_query', { query: `INSERT INTO t VALUES (1, '[{"n":'), (2, '1}]')` }, { ok: false, error: 'Query did not return any results' }],
      ['execute_sql_query', { query: 'SELECT v FROM t ORDER BY id' }, { ok: true, value: '[{"n":1}]' }],
      ['execute_sql_query', { query: 'SELECT v FROM t WHERE id > 5' }, { ok: true, value: '[]' }],
      ['get_connection_string', {}, { ok: true, value: sqlite }],
    ];
    for (const [cmd, args, expected] of steps) {
      expect(await program.invoke(cmd, args), `${cmd} ${JSON.stringify(args)}`).toEqual(expected);
    }
    const syntax = await program.invoke('execute_sql_query', { query: 'SELEC 1' });
    expect(syntax.ok).toBe(false);
    expect(String(syntax.error)).toMatch(/^ODBC emitted an error calling 'SQLExecDirect':\nState: \w{5}, Native error: -?\d+, Message: /);

    // A byte buffer in place of the argument object.
    const bytes = await program.settle(`return await window.__TABULEXA__.invoke('set_token', new Uint8Array([1, 2, 3]));`);
    expect(bytes).toEqual({ ok: false, error: `${invalid('token', 'set_token')}command set_token expected a value for key token but the IPC call used a bytes payload` });
    expect(await program.invoke('get_token')).toEqual({ ok: true, value: token });
  });

  it('answers commands sent while a long query runs before the query, in this window and another', async () => {
    await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dir, 'office.db')};` });
    const slow = 'WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000000) SELECT count(*) FROM c';
    const order = await program.settle<string[]>(`
      const T = window.__TABULEXA__;
      const order = [];
      const query = T.invoke('execute_sql_query', { query: arguments[0] }).then((v) => order.push('query ' + v));
      const token = T.invoke('get_token').then(() => order.push('token'));
      const quick = T.invoke('execute_sql_query', { query: 'SELECT 7' }).then((v) => order.push('quick ' + v));
      await Promise.all([query, token, quick]);
      return order;`, [slow]);
    expect(order.ok && order.value.slice(2)).toEqual(['query 3000000']);
    expect(order.ok && [...order.value.slice(0, 2)].sort()).toEqual(['quick 7', 'token']);

    // A second window is served, a query of its own included, while the first one's query runs.
    const base = `Server=127.0.0.1;Port=${pg.PGPORT};Database=${pg.PGDATABASE};Uid=${pg.PGUSER};Pwd=${pg.PGPASSWORD};`;
    await program.invoke('open_connection', { connectionString: `Driver={ODBC Driver 18 for SQL Server};${base}` });
    const created = await program.invoke('plugin:webview|create_webview_window', {
      options: { label: 'window-q', url: '/', title: 'window-q', width: 640, height: 480 },
    });
    expect(created.ok, JSON.stringify(created)).toBe(true);
    await program.exec(`window.__queryDone = false; window.__TABULEXA__.invoke('execute_sql_query', { query: "SELECT 'slept' FROM pg_sleep(6)" })
      .then(() => { window.__queryDone = true; });`);
    await program.useWindow('window-q');
    expect(await program.invoke('get_token')).toMatchObject({ ok: true });
    expect(await program.invoke('execute_sql_query', { query: 'SELECT 8' })).toEqual({ ok: true, value: '8' });
    await program.useWindow('main');
    // The first window's query was still under way when the other window got its answers.
    expect(await program.exec('return window.__queryDone')).toBe(false);
    await program.settle('while (!window.__queryDone) await new Promise((r) => setTimeout(r, 50)); return true;');
    expect(await program.invoke('plugin:window|destroy', { label: 'window-q' })).toEqual({ ok: true, value: null });
  });

  it('hands query replies to the page as they are, as bodies its web process takes once', async () => {
    await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dir, 'bodies.db')};` });
    for (const statement of ['CREATE TABLE r (id INTEGER PRIMARY KEY, v TEXT)',
      // Greek and an astral character written with char(), so that the statement itself is ASCII.
      `INSERT INTO r VALUES (1, '[{"a":'), (2, NULL), (3, '"' || char(921, 963, 959, 955, 959, 947, 953, 963, 956, 972, 962, 32, 128512, 32) || '${'x'.repeat(5000)}"'), (4, '}]')`]) {
      expect(await program.invoke('execute_sql_query', { query: statement })).toEqual({ ok: false, error: 'Query did not return any results' });
    }
    const cases: [string, { ok: boolean; text?: string; error?: string }][] = [
      ['SELECT v FROM r ORDER BY id', { ok: true, text: `[{"a":"Ισολογισμός 😀 ${'x'.repeat(5000)}"}]` }],
      ['SELECT v FROM r WHERE id > 9', { ok: true, text: '[]' }],
      ['SELECT NULL', { ok: true, text: '[]' }],
      ['DELETE FROM r WHERE id > 9', { ok: false, error: 'Query did not return any results' }],
    ];
    for (const [query, expected] of cases) {
      const seen = await program.settle<{ ok: boolean; text?: string; error?: string }>(`
        try {
          const reply = await window.__TABULEXA__.invoke('execute_sql_query', { query: arguments[0] }, { body: true });
          if (typeof reply !== 'string') return { ok: true, text: 'not a string: ' + Object.prototype.toString.call(reply) };
          return { ok: true, text: reply };
        } catch (e) { return { ok: false, error: String(e) }; }`, [query]);
      expect(seen.ok).toBe(true);
      if (expected.ok) expect(seen.value, query).toEqual({ ok: true, text: expected.text });
      else expect(seen.value, query).toEqual({ ok: false, error: expected.error });
    }
  });

  it('gives a reply body only to the page it was kept for, once', async () => {
    await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dir, 'bodies.db')};` });
    // The body's name travels only inside the bridge; here the page asks for it by the raw road.
    const seen = await program.settle<Record<string, string>>(`
      const take = window.__TABULEXA_TAKE__;
      const outcome = (p) => p.then((v) => 'read ' + typeof v, (e) => 'refused: ' + e);
      const body = await window.__TABULEXA__.invoke('execute_sql_query', { query: 'SELECT 1 AS n' }, { body: true });
      return {
        takes: String(window.__TABULEXA__.takesBodies),
        body: typeof body,
        made: await outcome(take('0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef')),
        empty: await outcome(take('')),
      };`);
    expect(seen).toEqual({ ok: true, value: { takes: 'true', body: 'string',
      made: 'refused: the reply could not be read', empty: 'refused: the reply could not be read' } });
  });

  it('hands a reply of several mebibytes to the page whole, in either form', async () => {
    await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dir, 'large.db')};` });
    // 3,000 rows of a number and 1,000 Greek letters: about 6 MB of UTF-8, past every growth of the reply.
    const query = 'WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) ' +
      "SELECT i || replace(hex(zeroblob(500)), '0', char(945)) FROM c ORDER BY i";
    const seen = await program.settle(`
      const expected = Array.from({ length: 3000 }, (_, k) => String(k + 1) + 'α'.repeat(1000)).join('');
      const text = await window.__TABULEXA__.invoke('execute_sql_query', { query: arguments[0] });
      const body = await window.__TABULEXA__.invoke('execute_sql_query', { query: arguments[0] }, { body: true });
      return { length: expected.length, text: text === expected, body: body === expected };`, [query]);
    expect(seen).toEqual({ ok: true, value: { length: 3_010_893, text: true, body: true } });

    // The same rows as one JSON array, parsed in the web process as the body is handed over.
    const rows = 'WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) ' +
      `SELECT CASE WHEN i = 1 THEN '[' ELSE ',' END || '{"i":' || i || ',"v":"' || replace(hex(zeroblob(500)), '0', char(945)) ||
       '"}' || CASE WHEN i = 3000 THEN ']' ELSE '' END FROM c ORDER BY i`;
    const parsed = await program.settle(`
      const reply = await window.__TABULEXA__.invoke('execute_sql_query', { query: arguments[0] }, { json: true });
      const v = reply.json;
      return { rows: v.length, every: v.every((r, k) => r.i === k + 1 && r.v === 'α'.repeat(1000)) };`, [rows]);
    expect(parsed).toEqual({ ok: true, value: { rows: 3000, every: true } });

    // An array of about 3 MB broken past its first mebibyte is refused as JSON.parse refuses it.
    const broken = (id: string, close: string, end: string) => 'WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) ' +
      `SELECT CASE WHEN i = 1 THEN '[' ELSE ',' END || '{"i":' || ${id} || ',"v":"' || hex(zeroblob(500)) || '"' || ${close} ||
       CASE WHEN i = 3000 THEN '${end}' ELSE '' END FROM c ORDER BY i`;
    for (const [what, query] of [
      ['a trailing comma', broken('i', "'}'", ',]')],
      ['an element without its brace', broken('i', "CASE WHEN i = 2999 THEN '' ELSE '}' END", ']')],
      ['a bad value', broken("CASE WHEN i = 2000 THEN 'x' ELSE i END", "'}'", ']')],
    ]) {
      const refused = await program.settle<{ same: boolean; seen: string }>(`
        const outcome = async (f) => { try { return JSON.stringify(await f()); } catch (e) { return e.name; } };
        const text = await window.__TABULEXA__.invoke('execute_sql_query', { query: arguments[0] });
        const expected = await outcome(() => ({ json: JSON.parse(text) }));
        const seen = await outcome(() => window.__TABULEXA__.invoke('execute_sql_query', { query: arguments[0] }, { json: true }));
        return { same: seen === expected && text.length > 3000000, seen };`, [query]);
      expect(refused, what).toEqual({ ok: true, value: { same: true, seen: 'SyntaxError' } });
    }
  });

  it('hands query reply texts to the page exactly as they were made, whatever they hold', async () => {
    await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dir, 'texts.db')};` });
    await program.invoke('execute_sql_query', { query: 'CREATE TABLE s (id INTEGER PRIMARY KEY, v TEXT)' });
    // Each text and an ASCII expression of it (SQL texts keep backslashes as they are).
    const texts: [string, string][] = [
      ['{"ok":false,"error":"not from the native side"}', `'{"ok":false,"error":"not from the native side"}'`],
      ['1},"ok":false,"error":"x', `'1},"ok":false,"error":"x'`],
      ['[{"a":"Ισολογισμός 😀 \\\\ \\""}]', String.raw`'[{"a":"' || char(921, 963, 959, 955, 959, 947, 953, 963, 956, 972, 962, 32, 128512) || ' \\ \""}]'`],
      ['"\u0001\t" \u2028\u2029 </script>', `char(34, 1, 9, 34, 32, 8232, 8233) || ' </script>'`],
      ['["\u2028 \\u0000"]', String.raw`'["' || char(8232) || ' \u0000"]'`],
    ];
    for (const [i, [, sql]] of texts.entries()) {
      await program.invoke('execute_sql_query', { query: `INSERT INTO s VALUES (${i}, ${sql})` });
    }
    for (const [i, [text]] of texts.entries()) {
      expect(await program.invoke('execute_sql_query', { query: `SELECT v FROM s WHERE id = ${i}` }), text).toEqual({ ok: true, value: text });
      // Parsed where the page asks for the value: the value JSON.parse gives, or its refusal.
      const parsed = await program.settle<{ same: boolean; error?: string }>(`
        const outcome = async (f) => { try { return JSON.stringify(await f()); } catch (e) { return e.name; } };
        const expected = await outcome(() => ({ json: JSON.parse(arguments[1]) }));
        const seen = await outcome(() => window.__TABULEXA__.invoke('execute_sql_query', { query: arguments[0] }, { json: true }));
        return { same: seen === expected, seen };`, [`SELECT v FROM s WHERE id = ${i}`, text]);
      expect(parsed, text).toMatchObject({ ok: true, value: { same: true } });
    }
  });

  it('runs T-SQL-shaped reads through psqlODBC under the SQL Server driver name', async () => {
    const base = `Server=127.0.0.1;Port=${pg.PGPORT};Database=${pg.PGDATABASE};Uid=${pg.PGUSER};`;
    for (const driver of ['ODBC Driver 17 for SQL Server', 'ODBC Driver 18 for SQL Server']) {
      expect(await program.invoke('open_connection', { connectionString: `Driver={${driver}};${base}Pwd=${pg.PGPASSWORD};` })).toEqual({ ok: true, value: null });
      expect(await program.invoke('check_connection'), driver).toEqual({ ok: true, value: true });
    }
    const greek = await program.invoke('execute_sql_query', {
      query: `SELECT json_agg(t ORDER BY id) FROM (VALUES (1, 'Ισολογισμός'), (2, '😀')) t(id, name)`,
    });
    expect(greek.ok).toBe(true);
    expect(JSON.parse(String(greek.value))).toEqual([{ id: 1, name: 'Ισολογισμός' }, { id: 2, name: '😀' }]);

    await program.invoke('open_connection', { connectionString: `Driver={ODBC Driver 18 for SQL Server};${base}Pwd=wrong;` });
    expect(await program.invoke('check_connection')).toEqual({ ok: true, value: false });
    expect(await program.invoke('execute_sql_query', { query: 'SELECT 1' })).toEqual({
      ok: false, error: 'Failed to connect to the database using the connection string',
    });
  });

  it('check_online answers a boolean from the probe hosts, whatever the arguments', async () => {
    expect(await program.invoke('check_online')).toEqual({ ok: true, value: true });
    expect(await program.invoke('check_online', { anything: [1, 2] })).toEqual({ ok: true, value: true });
    await close(probe);
    expect(await program.invoke('check_online')).toEqual({ ok: true, value: false });
  });

  it('refuses a page of another origin without disclosing anything', async () => {
    expect(await program.invoke('set_token', { token: 'the-secret' })).toEqual({ ok: true, value: null });
    const port = await freePort();
    const site = createServer((_req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>outside</title><p>outside</p>');
    });
    await listen(site, port);
    try {
      const home = await program.driver!.url();
      await program.driver!.navigate(`http://127.0.0.1:${port}/`);
      const seen = await program.settle<Record<string, unknown>>(`
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tabulexa;
        const out = { bridge: typeof window.__TABULEXA__, handler: !!handler, answers: [] };
        if (handler) {
          for (const cmd of ['get_token', 'get_connection_string', 'no_such_command']) {
            let answer = await handler.postMessage(JSON.stringify({ cmd, key: 'guessed', kind: 'json', body: {} }));
            if (typeof answer === 'string') answer = JSON.parse(answer);
            out.answers.push(answer);
          }
        }
        return out;`);
      expect(seen.ok).toBe(true);
      const value = seen.value!;
      // The page gets no bridge, but the web view's message channel is reachable from any page it
      // shows, so the native side itself must refuse the call.
      expect(value.bridge).toBe('undefined');
      expect(value.handler).toBe(true);
      expect(value.answers).toEqual([
        { ok: false, error: 'Command get_token not allowed by ACL' },
        { ok: false, error: 'Command get_connection_string not allowed by ACL' },
        { ok: false, error: 'Command no_such_command not allowed by ACL' },
      ]);
      expect(JSON.stringify(value)).not.toContain('the-secret');

      await program.driver!.navigate(home);
      await program.useWindow('main');
      expect(await program.invoke('get_token')).toEqual({ ok: true, value: 'the-secret' });
    } finally {
      await close(site);
    }
  });
});
