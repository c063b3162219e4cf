// The road of a reply into the page (reported, never asserted), in the real program under Xvfb.
// Each pair runs the project and its floors alternately, the order turned round every other pair:
// - query: a 38 MB execute_sql_query reply. The native call alone (native_reply, the same query in
//   a process without a web view), the page's road as runSqlQuery takes it (the reply body taken
//   by the program's web-process extension and parsed there), the same reply as the command's
//   reply string for JSON.parse, and the floor program (floor_page: a
//   minimal web view given the same shape of reply as a script-message reply string, and as a
//   custom-scheme response read with fetch().json(); and through its web-process extension, the
//   reply handed over in a sealed memfd: made a value with jsc_value_new_from_json, a string for
//   JSON.parse, read into a Uint8Array for TextDecoder+JSON.parse);
// - http: 20 MB through plugin:http into the page as httpRequest reads it (the extension's bytes
//   as they are) and as a caller of httpFetch reads its Response (arrayBuffer()), against curl's
//   transfer (time_total: its process start is not counted) and the floor program's custom-scheme
//   bytes and memfd bytes (read by its extension into a Uint8Array); the same-work floor is curl's
//   transfer plus the memfd bytes of the same pair.
// The memfd roads only hand over a reply the floor already holds: their goal rows add the native
// call (or curl's transfer) of the same pair, as a program would spend it before them.
// Memory: the web process's peak resident memory during a road above its resident memory at rest
// (before the test's first road, once what an earlier test left has been given back), per reply
// byte; for the page roads and some floor roads also that peak above what the process held as the
// road began (the road's own, without an earlier road's garbage). After the pairs, the page's own
// road runs alone a few times, each begun once the web process has come to rest ("begun at rest").
// Every step has its own time limit, so a stuck road ends the benchmark with an error.
// BENCH_GIGACAGE=0 runs the floor program with JSC's gigacage off (GIGACAGE_ENABLED=0), which
// alone lets its extension make an ArrayBuffer over the mapping itself (floor:ext-mapped, no copy).
// Run: TABULEXA_BUILD_DIR=build/test BENCH_PAIRS=5 npx vitest run --config bench/page/vitest.config.ts
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { bounded as boundedBy } from '../bounded';
import { buildDir, Program } from '../../tests/e2e/harness';
import { Child } from '../../tests/e2e/harness/process';

const PAIRS = Number(process.env.BENCH_PAIRS ?? 5);
const STEP_MS = Number(process.env.BENCH_STEP_MS ?? 120_000);
const ROWS = 20000;
const HTTP_MB = 20;
const NO_GIGACAGE = process.env.BENCH_GIGACAGE === '0';

const median = (v: number[]) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const min = (v: number[]) => Math.min(...v);
function table(title: string, rows: [string, number[], string][]) {
  const lines = [`${title.padEnd(58)}      min   median`];
  for (const [name, v, unit] of rows) {
    const digits = unit === 'ms' ? 0 : 2;
    lines.push(`  ${name.padEnd(56)} ${min(v).toFixed(digits).padStart(8)} ${median(v).toFixed(digits).padStart(8)} ${unit}`);
  }
  console.log(lines.join('\n'));
}

function bounded<T>(what: string, work: Promise<T>, ms = STEP_MS): Promise<T> {
  return boundedBy(what, work, ms);
}

// A child answering one line per line it is sent.
class LineChild {
  private readonly child: Child;
  private seen = 0;
  constructor(command: string, args: string[], env: NodeJS.ProcessEnv) {
    this.child = new Child(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  }
  private lines() { return this.child.stdout.split('\n').filter((l) => l.trim() !== ''); }
  async next(what: string): Promise<string> {
    return bounded(what, (async () => {
      while (this.lines().length <= this.seen) {
        if (!this.child.running) throw new Error(`${what}: the program ended: ${this.child.stderr.slice(-2000)}`);
        await new Promise((r) => setTimeout(r, 20));
      }
      return this.lines()[this.seen++];
    })());
  }
  ask(line: string, what: string): Promise<string> {
    this.child.process.stdin!.write(`${line}\n`);
    return this.next(what);
  }
  get pid() { return this.child.process.pid!; }
  stop() { this.child.process.stdin?.end(); return this.child.stop(); }
}

function processStat(pid: number): { comm: string; ppid: number } | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = stat.lastIndexOf(')');
    return { comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(stat.slice(close + 2).split(' ')[1]) };
  } catch { return undefined; }
}
function statusKb(pid: number, field: string): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(field));
  return line ? Number(line.slice(field.length).trim().split(/\s+/)[0]) : 0;
}
/** The program's web process: a WebKitWebProcess below this process whose parent is not `other`. */
function webProcessBelow(other: number): number {
  const stats = readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map((n) => ({ pid: Number(n), ...processStat(Number(n)) }));
  const byPid = new Map(stats.map((s) => [s.pid, s]));
  const below = (pid: number) => { for (let p = pid; p > 1;) { if (p === process.pid) return true; p = byPid.get(p)?.ppid ?? 0; } return false; };
  const found = stats.filter((s) => s.comm === 'WebKitWebProces' && s.ppid !== other && below(s.pid));
  if (!found.length) throw new Error('no web process of the program');
  return found.map((s) => s.pid).reduce((a, b) => (statusKb(a, 'VmRSS:') >= statusKb(b, 'VmRSS:') ? a : b));
}
// The peak is reset before each road; the growth is counted from the process's resident memory at
// the test's first road (at rest), so garbage an earlier road of the test left behind counts
// against the later one.
const atRest = new Map<number, number>();
/** The web processes of the floor program. */
function floorWebProcesses(): number[] {
  return readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number)
    .filter((pid) => { const s = processStat(pid); return s?.comm === 'WebKitWebProces' && s.ppid === floor.pid; });
}
// Before a test: waits (3 s at least, 20 s at most) until the web processes' resident memory has
// held still for a second, so that the garbage of the test before is collected and given back
// rather than counted against this test's roads, and takes the memory then as their rest.
async function restAgain(): Promise<void> {
  await stillMemory([webProcessBelow(floor.pid), ...floorWebProcesses()]);
  atRest.clear();
  const answer = await floor.ask('rest', 'the floor program\'s rest');
  if (!answer.startsWith('rest ')) throw new Error(`the floor program's rest: ${answer}`);
}
async function stillMemory(pids: number[]): Promise<void> {
  const start = Date.now();
  let last = pids.map((pid) => statusKb(pid, 'VmRSS:'));
  for (let still = 0; Date.now() - start < 20_000 && (still < 4 || Date.now() - start < 3000);) {
    await new Promise((r) => setTimeout(r, 250));
    const now = pids.map((pid) => statusKb(pid, 'VmRSS:'));
    still = now.every((kb, i) => Math.abs(kb - last[i]) < 1024) ? still + 1 : 0;
    last = now;
  }
}
function memoryWatch(pid: number) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');  // resets the peak to the present
  const start = statusKb(pid, 'VmRSS:');
  if (!atRest.has(pid)) atRest.set(pid, start);
  const before = atRest.get(pid)!;
  return () => { const peak = statusKb(pid, 'VmHWM:'); return { grown: (peak - before) * 1024, own: (peak - start) * 1024 }; };
}

// The page road alone, a few times, each begun in a web process at rest: what one reply costs
// the process, without the garbage of the road before it, which the process has not collected yet
// when the next road follows at once. Its growth per reply byte.
async function atRestAlone(script: string, args: unknown[], items: number, size: number): Promise<number[]> {
  const grown: number[] = [];
  for (let k = 0; k < Math.min(PAIRS, 3); k++) {
    const pid = webProcessBelow(floor.pid);
    await stillMemory([pid]);
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const before = statusKb(pid, 'VmRSS:');
    const r = await bounded('page road at rest', program.settle<{ ms: number; n: number }>(script, args));
    if (!r.ok || r.value!.n !== items) throw new Error(`page road at rest: ${String(r.error ?? r.value?.n)}`);
    grown.push(((statusKb(pid, 'VmHWM:') - before) * 1024) / size);
  }
  return grown;
}

let program: Program;
let floor: LineChild;
let native: LineChild;
let dir: string;
let server: Server;
let base: string;
let connection: string;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tabulexa-bench-page-'));
  const body = Buffer.alloc(HTTP_MB * 1024 * 1024);
  for (let i = 0; i < body.length; i++) body[i] = (i * 7) & 0xff;
  server = createServer((_req, res) => { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); res.end(body); });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  base = `http://localhost:${(server.address() as AddressInfo).port}`;
  const odbc = { ODBCSYSINI: join(buildDir, 'odbc') };
  program = await Program.start({ env: odbc });
  await program.useWindow('main');
  floor = new LineChild(join(buildDir, 'bench', 'floor_page'), [String(ROWS), String(HTTP_MB)],
    NO_GIGACAGE ? { ...program.env, GIGACAGE_ENABLED: '0' } : program.env);
  if ((await floor.next('the floor program to start')) !== 'ready') throw new Error('the floor program did not start');
  connection = `Driver={SQLite3};Database=${join(dir, 'big.db')};`;
  const made = await program.invoke('open_connection', { connectionString: connection });
  if (!made.ok) throw new Error(String(made.error));
  // A statement without rows answers "Query did not return any results"; the table is made all the same.
  await program.invoke('execute_sql_query', {
    query: `CREATE TABLE big AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${ROWS})
            SELECT i, '{"i":' || i || ',"v":"' || substr(hex(randomblob(1000)), 1, 1980) || '"}' AS v FROM c`,
  });
  native = new LineChild(join(buildDir, 'bench', 'native_reply'), [connection], { ...process.env, ...odbc });
}, 180_000);

afterAll(async () => {
  await native?.stop();
  await floor?.stop();
  await program?.stop();
  await new Promise<void>((r) => server?.close(() => r()));
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// In the program's page: the time of one road, the number of items it read and the growth of the
// program's web process.
async function inPage(script: string, args: unknown[], what: string): Promise<{ ms: number; n: number; grown: number; own: number }> {
  const peak = memoryWatch(webProcessBelow(floor.pid));
  const r = await bounded(what, program.settle<{ ms: number; n: number }>(script, args));
  if (!r.ok) throw new Error(`${what}: ${String(r.error)}`);
  return { ...r.value!, ...peak() };
}
async function inFloor(road: string): Promise<{ ms: number; n: number; grown: number; own: number }> {
  const line = await floor.ask(road, `floor road ${road}`);
  const [name, ms, n, kb, ownKb] = line.split(' ');
  if (name !== road) throw new Error(`floor road ${road}: ${line}`);
  return { ms: Number(ms), n: Number(n), grown: Number(kb) * 1024, own: Number(ownKb) * 1024 };
}
const order = <T>(roads: T[], pair: number) => (pair % 2 ? [...roads].reverse() : roads);

// In the page: the query's reply as runSqlQuery reads it ('page') or as the command's reply string.
const queryRoad = `
  const T = window.__TABULEXA__;
  const start = performance.now();
  let rows;
  if (arguments[1] === 'page') {
    // As runSqlQuery reads it.
    if (!T.takesBodies) throw new Error('the web-process extension is not loaded');
    rows = (await T.invoke('execute_sql_query', { query: arguments[0] }, { json: true })).json;
  } else {
    rows = JSON.parse(await T.invoke('execute_sql_query', { query: arguments[0] }));
  }
  return { ms: performance.now() - start, n: rows.length };`;

it(`query reply into the page, ${PAIRS} pairs`, async () => {
  // One JSON array over the rows, joined natively row by row.
  const query = `SELECT CASE WHEN i = 1 THEN '[' ELSE ',' END || v || CASE WHEN i = ${ROWS} THEN ']' ELSE '' END FROM big ORDER BY i`;
  const times: Record<string, number[]> = {}, grown: Record<string, number[]> = {}, own: Record<string, number[]> = {};
  let size = 0;
  const roads = ['native', 'page', 'text', 'floor:string', 'floor:json', 'floor:ext-json', 'floor:ext-string', 'floor:ext-buffer'];
  for (let p = 0; p < PAIRS; p++) {
    for (const road of order(roads, p)) {
      let ms: number, memory = NaN, mine = NaN, n: number;
      if (road === 'native') {
        const [t, bytes] = (await native.ask(query, 'the native call')).split(' ');
        if (t === 'error') throw new Error(`the native call: ${bytes}`);
        ms = Number(t); n = ROWS; size = Number(bytes);
      } else if (road.startsWith('floor:')) {
        ({ ms, n, grown: memory, own: mine } = await inFloor(road.slice(6)));
      } else {
        ({ ms, n, grown: memory, own: mine } = await inPage(queryRoad, [query, road], `page road ${road}`));
      }
      if (n !== ROWS) throw new Error(`${road} read ${n} rows`);
      (times[road] ??= []).push(ms);
      (grown[road] ??= []).push(memory / size);
      (own[road] ??= []).push(mine / size);
    }
  }
  const alone = await atRestAlone(queryRoad, [query, 'page'], ROWS, size);
  const ratio = (a: string, b: string) => times[a].map((t, i) => t / times[b][i]);
  const after = (a: string, b: string) => times[a].map((t, i) => (times[b][i] + t) / times[b][i]);
  table(`query reply, ${ROWS} rows, ${(size / 1e6).toFixed(1)} MB of JSON`, [
    ['native call alone (execute_sql_query)', times.native, 'ms'],
    ['page road: body taken and parsed in the web process (runSqlQuery)', times.page, 'ms'],
    ['the command\'s reply string, JSON.parse', times.text, 'ms'],
    ['floor program: script-message reply string, JSON.parse', times['floor:string'], 'ms'],
    ['floor program: custom-scheme body, fetch().json()', times['floor:json'], 'ms'],
    ['floor program: memfd, jsc_value_new_from_json', times['floor:ext-json'], 'ms'],
    ['floor program: memfd, string, JSON.parse', times['floor:ext-string'], 'ms'],
    ['floor program: memfd, Uint8Array, TextDecoder+JSON.parse', times['floor:ext-buffer'], 'ms'],
    ['page road / native call (pairs, goal <= 1.3)', ratio('page', 'native'), 'x'],
    ['(native call + memfd value) / native call (goal <= 1.3)', after('floor:ext-json', 'native'), 'x'],
    ['(native call + memfd string) / native call (goal <= 1.3)', after('floor:ext-string', 'native'), 'x'],
    ['(native call + memfd buffer) / native call (goal <= 1.3)', after('floor:ext-buffer', 'native'), 'x'],
    ['page road / floor string (pairs)', ratio('page', 'floor:string'), 'x'],
    ['web process growth / reply, page road (goal <= 2)', grown.page, 'x'],
    ['web process growth / reply, page road begun at rest', alone, 'x'],
    ['web process growth / reply, reply string', grown.text, 'x'],
    ['web process growth / reply, floor string', grown['floor:string'], 'x'],
    ['web process growth / reply, floor fetch().json()', grown['floor:json'], 'x'],
    ['web process growth / reply, floor memfd value', grown['floor:ext-json'], 'x'],
    ['web process growth / reply, floor memfd string', grown['floor:ext-string'], 'x'],
    ['web process growth / reply, floor memfd buffer', grown['floor:ext-buffer'], 'x'],
    ['growth over the road\'s start / reply, page road', own.page, 'x'],
    ['growth over the road\'s start / reply, reply string', own.text, 'x'],
    ['growth over the road\'s start / reply, floor string', own['floor:string'], 'x'],
    ['growth over the road\'s start / reply, floor memfd value', own['floor:ext-json'], 'x'],
    ['growth over the road\'s start / reply, floor memfd string', own['floor:ext-string'], 'x'],
    ['growth over the road\'s start / reply, floor memfd buffer', own['floor:ext-buffer'], 'x'],
  ]);
});

function curl(url: string): Promise<number> {
  return bounded('curl', new Promise((resolve, reject) => {
    execFile('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', url], { encoding: 'utf8' },
      (error, out) => (error ? reject(error) : resolve(Number(out) * 1000)));
  }));
}

// As httpRequest reads it: the head, then the body as it is handed over; with a Response
// (httpFetch), that response made over the bytes and read whole by its caller.
const httpRoad = `
  const T = window.__TABULEXA__;
  const start = performance.now();
  const rid = await T.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0], headers: [], body: null } });
  await T.invoke('plugin:http|fetch_send', { rid });
  const read = await T.invoke('plugin:http|fetch_read_body', { rid }, { body: true });
  if (!(read instanceof Uint8Array)) throw new Error('the body was not handed over as bytes');
  const data = arguments[1] ? new Uint8Array(await new Response(read, { status: 200 }).arrayBuffer()) : read;
  return { ms: performance.now() - start, n: data.length };`;

it(`${HTTP_MB} MB over plugin:http into the page, ${PAIRS} pairs`, async () => {
  await restAgain();
  const size = HTTP_MB * 1024 * 1024;
  const times: Record<string, number[]> = {}, grown: Record<string, number[]> = {}, own: Record<string, number[]> = {};
  for (let p = 0; p < PAIRS; p++) {
    for (const road of order(['page', 'page:response', 'curl', 'floor:bytes', 'floor:ext-bytes', ...(NO_GIGACAGE ? ['floor:ext-mapped'] : [])], p)) {
      let ms: number, memory = NaN, mine = NaN, n: number;
      if (road === 'curl') {
        ms = await curl(`${base}/big`); n = size;
      } else if (road.startsWith('floor:')) {
        ({ ms, n, grown: memory, own: mine } = await inFloor(road.slice(6)));
      } else {
        ({ ms, n, grown: memory, own: mine } = await inPage(httpRoad, [`${base}/big`, road === 'page:response'], `page road ${road}`));
      }
      if (n !== size) throw new Error(`${road} read ${n} bytes`);
      (times[road] ??= []).push(ms);
      (grown[road] ??= []).push(memory / size);
      (own[road] ??= []).push(mine / size);
    }
  }
  const alone = await atRestAlone(httpRoad, [`${base}/big`, false], size, size);
  const mapped: [string, number[], string][] = NO_GIGACAGE ? [
    ['floor program, gigacage off: memfd, ArrayBuffer over the mapping', times['floor:ext-mapped'], 'ms'],
    ['(curl + memfd mapping) / curl (pairs, goal <= 1.5)', times['floor:ext-mapped'].map((t, i) => (times.curl[i] + t) / times.curl[i]), 'x'],
    ['web process growth / body, floor memfd mapping', grown['floor:ext-mapped'], 'x'],
    ['growth over the road\'s start / body, floor memfd mapping', own['floor:ext-mapped'], 'x'],
  ] : [];
  table(`${HTTP_MB} MB over loopback`, [
    ['plugin:http into the page, bytes as they are (httpRequest)', times.page, 'ms'],
    ['plugin:http into the page, Response read whole (httpFetch)', times['page:response'], 'ms'],
    ['curl, transfer only (time_total)', times.curl, 'ms'],
    ['floor program: custom-scheme bytes, arrayBuffer()', times['floor:bytes'], 'ms'],
    ['floor program: memfd, read into a Uint8Array', times['floor:ext-bytes'], 'ms'],
    ['page / (curl + memfd bytes) (pairs, goal <= 1.5)', times.page.map((t, i) => t / (times.curl[i] + times['floor:ext-bytes'][i])), 'x'],
    ['page Response / (curl + memfd bytes) (pairs)', times['page:response'].map((t, i) => t / (times.curl[i] + times['floor:ext-bytes'][i])), 'x'],
    ['page / curl (pairs)', times.page.map((t, i) => t / times.curl[i]), 'x'],
    ['(curl + memfd bytes) / curl (pairs)', times['floor:ext-bytes'].map((t, i) => (times.curl[i] + t) / times.curl[i]), 'x'],
    ['page / floor program (pairs)', times.page.map((t, i) => t / times['floor:bytes'][i]), 'x'],
    ['web process growth / body, page (goal <= 2)', grown.page, 'x'],
    ['web process growth / body, page begun at rest', alone, 'x'],
    ['web process growth / body, page Response', grown['page:response'], 'x'],
    ['web process growth / body, floor program', grown['floor:bytes'], 'x'],
    ['web process growth / body, floor memfd bytes', grown['floor:ext-bytes'], 'x'],
    ['growth over the road\'s start / body, page', own.page, 'x'],
    ['growth over the road\'s start / body, page Response', own['page:response'], 'x'],
    ['growth over the road\'s start / body, floor program', own['floor:bytes'], 'x'],
    ['growth over the road\'s start / body, floor memfd bytes', own['floor:ext-bytes'], 'x'],
    ...mapped,
  ]);
});
