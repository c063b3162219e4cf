// Front-end bundle benchmark (reported, never asserted): the size of the script the page
// loads at start against the whole build, raw and Brotli-compressed as the program embeds it.
// Run: npx tsx bench/frontend/bundle.ts [dist-dir]   (without a dir it builds into a temp dir)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const root = resolve(import.meta.dirname, '../..');

function build(): string {
  const out = mkdtempSync(join(tmpdir(), 'tabulexa-bundle-'));
  execFileSync('npx', ['vite', 'build', '--config', 'frontend/vite.config.ts', '--logLevel', 'error'], {
    cwd: root,
    stdio: 'inherit',
    env: { ...process.env, TABULEXA_FRONTEND_OUT: out, TABULEXA_SETTINGS: resolve(root, 'config/settings.json') },
  });
  return out;
}

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((e) => (statSync(join(dir, e)).isDirectory() ? files(join(dir, e)) : [join(dir, e)]));
}

const brotli = (bytes: Buffer) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

/** The scripts the page loads before any view: the module entry and what it imports statically. */
function initialScripts(dist: string): string[] {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const refs = [
    ...html.matchAll(/<script[^>]*type="module"[^>]*src="([^"]+)"/g),
    ...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g),
    ...html.matchAll(/import\("([^"]+\.js)"\)/g), // started by an inline script
  ]
    .map((m) => join(dist, m[1].replace(/^\//, '')));
  return [...new Set(refs)];
}

const dist = process.argv[2] ? resolve(process.argv[2]) : build();
const all = files(dist);
const initial = initialScripts(dist);
const sum = (list: string[], size: (b: Buffer) => number) => list.reduce((n, f) => n + size(readFileSync(f)), 0);

const row = (name: string, list: string[]) => ({
  part: name,
  files: list.length,
  bytes: sum(list, (b) => b.length),
  brotli: sum(list, brotli),
});
const rows = [row('initial script', initial), row('all scripts', all.filter((f) => f.endsWith('.js'))), row('whole build', all)];
console.table(rows);
console.log('initial script files:', initial.map((f) => relative(dist, f)).join(', '));
console.log(`initial script share of the whole build (Brotli): ${((rows[0].brotli / rows[2].brotli) * 100).toFixed(1)} %`);
