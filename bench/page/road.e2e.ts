// The road of a reply into the page (reported, never asserted), in the real program under Xvfb.
// Each pair runs the project's road and its floor alternately, in the same page and program:
// - query: a 38 MB execute_sql_query reply read as a response body (the road runSqlQuery takes)
//   against the same command's reply as a JSON string in the envelope, then parsed (the old road);
// - http: 20 MB through plugin:http into the page as bytes, against curl's own transfer time on the
//   same loopback server (curl's process start excluded), and against the base64 road.
// Run: TABULEXA_BUILD_DIR=build/test npx vitest run --config bench/page/vitest.config.ts
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { buildDir, Program } from '../../tests/e2e/harness';

const PAIRS = Number(process.env.BENCH_PAIRS ?? 5);
const median = (v: number[]) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const min = (v: number[]) => Math.min(...v);
const row = (name: string, v: number[], unit = 'ms') => `  ${name.padEnd(52)} ${min(v).toFixed(unit === 'ms' ? 0 : 3).padStart(8)} ${median(v).toFixed(unit === 'ms' ? 0 : 3).padStart(8)} ${unit}`;

let program: Program;
let dir: string;
let server: Server;
let base: string;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tabulexa-bench-page-'));
  const body = Buffer.alloc(20 * 1024 * 1024);
  for (let i = 0; i < body.length; i++) body[i] = (i * 7) & 0xff;
  server = createServer((_req, res) => { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); res.end(body); });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  base = `http://localhost:${(server.address() as AddressInfo).port}`;
  program = await Program.start({ env: { ODBCSYSINI: join(buildDir, 'odbc') } });
  await program.useWindow('main');
});

afterAll(async () => {
  await program?.stop();
  await new Promise<void>((r) => server?.close(() => r()));
  if (dir) rmSync(dir, { recursive: true, force: true });
});

it(`query reply into the page, ${PAIRS} pairs`, async () => {
  await program.invoke('open_connection', { connectionString: `Driver={SQLite3};Database=${join(dir, 'big.db')};` });
  await program.invoke('execute_sql_query', {
    query: `CREATE TABLE big AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20000)
            SELECT i, '{"i":' || i || ',"v":"' || substr(hex(randomblob(1000)), 1, 1980) || '"}' AS v FROM c`,
  });
  // One JSON array over 20,000 rows, joined natively row by row.
  const query = `SELECT CASE WHEN i = 1 THEN '[' ELSE ',' END || v || CASE WHEN i = 20000 THEN ']' ELSE '' END FROM big ORDER BY i`;
  const body: number[] = [], envelope: number[] = [];
  let size = 0;
  for (let p = 0; p < PAIRS; p++) {
    for (const road of p % 2 ? ['envelope', 'body'] : ['body', 'envelope']) {
      const r = await program.settle<{ ms: number; size: number }>(`
        const T = window.__TABULEXA__;
        const start = performance.now();
        let rows;
        if (arguments[1] === 'body') rows = await (await T.invoke('execute_sql_query', { query: arguments[0] }, { body: true })).json();
        else rows = JSON.parse(await T.invoke('execute_sql_query', { query: arguments[0] }));
        return { ms: performance.now() - start, size: rows.length };`, [query, road]);
      if (!r.ok) throw new Error(String(r.error));
      (road === 'body' ? body : envelope).push(r.value.ms);
      size = r.value.size;
    }
  }
  console.log(`query reply of ${size} rows (~38 MB of JSON)                          min   median`);
  console.log(row('as a response body, read with json()', body));
  console.log(row('as a JSON string in the envelope, then JSON.parse', envelope));
  console.log(row('ratio body / envelope (pairs)', body.map((b, i) => b / envelope[i]), 'x'));
});

it(`20 MB over plugin:http into the page, ${PAIRS} pairs`, async () => {
  const bytes: number[] = [], base64: number[] = [], curl: number[] = [];
  for (let p = 0; p < PAIRS; p++) {
    const order = p % 2 ? ['curl', 'base64', 'bytes'] : ['bytes', 'base64', 'curl'];
    for (const road of order) {
      if (road === 'curl') {
        const out = execFileSync('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', `${base}/big`], { encoding: 'utf8' });
        curl.push(Number(out) * 1000);
        continue;
      }
      const r = await program.settle<{ ms: number; length: number }>(`
        const T = window.__TABULEXA__;
        const start = performance.now();
        const rid = await T.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0], headers: [], body: null } });
        await T.invoke('plugin:http|fetch_send', { rid });
        let data;
        if (arguments[1] === 'bytes') {
          const read = await T.invoke('plugin:http|fetch_read_body', { rid }, { body: true });
          data = new Uint8Array(await new Response(read.body).arrayBuffer());
        } else {
          const read = await T.invoke('plugin:http|fetch_read_body', { rid });
          data = Uint8Array.from(atob(read.bodyBase64), (c) => c.charCodeAt(0));
        }
        return { ms: performance.now() - start, length: data.length };`, [`${base}/big`, road]);
      if (!r.ok) throw new Error(String(r.error));
      (road === 'bytes' ? bytes : base64).push(r.value.ms);
    }
  }
  console.log('20 MB over loopback                                             min   median');
  console.log(row('plugin:http into the page as bytes', bytes));
  console.log(row('plugin:http into the page as base64 (old road)', base64));
  console.log(row('curl, transfer only', curl));
  console.log(row('ratio bytes / curl (pairs, goal <= 1.5)', bytes.map((b, i) => b / curl[i]), 'x'));
});
