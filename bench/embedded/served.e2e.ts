// Embedded assets served into the page (reported, never asserted): in the real program under Xvfb,
// the page fetches an asset from the app scheme (lookup, Brotli decode, headers, the web view's
// read of the body) the way it gets its own files; the floor is the same bytes, uncompressed and in
// memory, fetched the same way from the custom scheme of our minimal WebKitGTK program
// (bench/startup/floor_window.cpp). Project and floor alternate sample by sample; both pages hide
// what they draw, so an animation of the sign-in page does not compete with the fetches.
// Run: TABULEXA_BUILD_DIR=build/test npx vitest run --config bench/vitest.config.ts embedded/
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { buildDir, Program } from '../../tests/e2e/harness';

const PAIRS = Number(process.env.BENCH_PAIRS ?? 21);
const FETCHES = 5; // per sample, so that one sample is well above the page clock's resolution
const median = (v: number[]) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const row = (name: string, v: number[], unit = 'ms') =>
  `  ${name.padEnd(50)} ${Math.min(...v).toFixed(unit === 'ms' ? 2 : 3).padStart(9)} ${median(v).toFixed(unit === 'ms' ? 2 : 3).padStart(9)} ${unit}`;

const dist = join(buildDir, 'frontend-dist');
let program: Program | undefined;
let floor: Program | undefined;
let floorDir: string;

beforeAll(async () => {
  // The floor serves the build's own asset files under a blank page.
  floorDir = mkdtempSync(join(tmpdir(), 'tabulexa-bench-served-'));
  writeFileSync(join(floorDir, 'index.html'), '<!doctype html><title>floor</title><body></body>');
  symlinkSync(join(dist, 'assets'), join(floorDir, 'assets'));
  program = await Program.start();
  floor = await Program.start({ program: join(buildDir, 'bench', 'floor_window'), env: { TABULEXA_FLOOR_DIR: floorDir } });
  for (const p of [program, floor]) await p.exec(`const app = document.getElementById('app'); if (app) app.style.display = 'none';`);
});

afterAll(async () => {
  await floor?.stop();
  await program?.stop();
  if (floorDir) rmSync(floorDir, { recursive: true, force: true });
});

/** Milliseconds per fetch of `path` read whole, and a checksum of the bytes. */
async function sample(p: Program, path: string): Promise<{ ms: number; size: number; sum: number }> {
  const r = await p.settle<{ ms: number; size: number; sum: number }>(`
    const start = performance.now();
    let bytes;
    for (let i = 0; i < arguments[1]; i++) bytes = new Uint8Array(await (await fetch(arguments[0], { cache: 'no-store' })).arrayBuffer());
    const ms = (performance.now() - start) / arguments[1];
    let sum = 0;
    for (let i = 0; i < bytes.length; i += 61) sum = (sum * 31 + bytes[i]) >>> 0;
    return { ms, size: bytes.length, sum };`, [path, FETCHES]);
  if (!r.ok) throw new Error(`${path}: ${String(r.error)}`);
  return r.value!;
}

const entryScript = () => /<script type="module"[^>]*src="(\/assets\/[^"]+)"/.exec(readFileSync(join(dist, 'index.html'), 'utf8'))![1];
const largestAsset = () => '/assets/' + readdirSync(join(dist, 'assets'))
  .map((name) => ({ name, size: statSync(join(dist, 'assets', name)).size }))
  .sort((a, b) => b.size - a.size)[0].name;

it(`embedded assets into the page, ${PAIRS} alternating pairs of ${FETCHES} fetches`, async () => {
  console.log(`asset, per fetch into the page                                    min    median`);
  for (const [what, path] of [['start-up script', entryScript()], ['largest asset', largestAsset()]]) {
    const ours: number[] = [], theirs: number[] = [];
    let size = 0;
    await sample(program!, path);
    await sample(floor!, path);
    for (let p = 0; p < PAIRS; p++) {
      const order = p % 2 ? [floor!, program!] : [program!, floor!];
      const [a, b] = [await sample(order[0], path), await sample(order[1], path)];
      const [mine, floors] = p % 2 ? [b, a] : [a, b];
      if (mine.size !== floors.size || mine.sum !== floors.sum) throw new Error(`${path}: the program and the floor served different bytes`);
      ours.push(mine.ms);
      theirs.push(floors.ms);
      size = mine.size;
    }
    console.log(`${what} ${path} (${size} bytes)`);
    console.log(row('program: app scheme, Brotli decoded', ours));
    console.log(row('floor: custom scheme, bytes from memory', theirs));
    console.log(row('ratio program / floor (per pair)', ours.map((o, i) => o / theirs[i]), 'x'));
  }
});
