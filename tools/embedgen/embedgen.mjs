#!/usr/bin/env node
// Turns a directory (the front end's build output) into a C++ file table: every file
// Brotli-compressed, an open-addressing index over the paths, and the script-hash list.
//
//   node embedgen.mjs --input DIR --output DIR --function NAME [--shards N] [--stamp FILE]
//
// Writes DIR/NAME_index.cpp and DIR/NAME_shard_<i>.cpp (i < N). A file is rewritten only when
// its content changes, so an unchanged front end recompiles nothing; the stamp is always touched.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { brotliCompressSync, constants as zc } from 'node:zlib';

function parseArgs(argv) {
  const args = { shards: 1 };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value for ${key}`);
    if (key === '--input') args.input = value;
    else if (key === '--output') args.output = value;
    else if (key === '--function') args.fn = value;
    else if (key === '--shards') args.shards = Number.parseInt(value, 10);
    else if (key === '--stamp') args.stamp = value;
    else throw new Error(`unknown option ${key}`);
  }
  if (!args.input || !args.output || !args.fn) throw new Error('--input, --output and --function are required');
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(args.fn)) throw new Error(`bad function name ${args.fn}`);
  if (!(args.shards >= 1 && args.shards <= 64)) throw new Error('--shards must be 1..64');
  return args;
}

function listFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name);
      const st = statSync(full);
      if (st.isDirectory()) walk(full);
      else if (st.isFile()) out.push(full);
    }
  };
  walk(root);
  return out;
}

// FNV-1a, 32 bits, over the UTF-8 bytes of the path; the run-time lookup uses the same function.
export function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) {
    h ^= b;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

// A C++ narrow string literal holding exactly `bytes` (printable ASCII kept, the rest octal).
function literal(bytes) {
  const parts = [];
  let line = '"';
  for (const b of bytes) {
    let piece;
    if (b === 0x22) piece = '\\"';
    else if (b === 0x5c) piece = '\\\\';
    else if (b >= 0x20 && b < 0x7f && b !== 0x3f) piece = String.fromCharCode(b);
    else piece = '\\' + b.toString(8).padStart(3, '0');
    line += piece;
    if (line.length >= 120) {
      parts.push(line + '"');
      line = '"';
    }
  }
  parts.push(line + '"');
  return parts.join('\n');
}

function writeIfChanged(path, text) {
  if (existsSync(path) && readFileSync(path, 'utf8') === text) return;
  writeFileSync(path, text);
}

function compress(content) {
  return brotliCompressSync(content, {
    params: {
      [zc.BROTLI_PARAM_QUALITY]: 11,
      [zc.BROTLI_PARAM_SIZE_HINT]: content.length,
      [zc.BROTLI_PARAM_LGWIN]: 22,
    },
  });
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  mkdirSync(args.output, { recursive: true });
  const files = listFiles(args.input).map((full) => {
    const path = '/' + relative(args.input, full).split(sep).join('/');
    const content = readFileSync(full);
    return { path, pathBytes: Buffer.from(path, 'utf8'), content, stored: compress(content) };
  });
  files.sort((a, b) => Buffer.compare(a.pathBytes, b.pathBytes));

  // Data arrays, spread over the shards by size (largest first onto the lightest shard).
  const shards = Array.from({ length: args.shards }, () => ({ size: 0, items: [] }));
  files.forEach((f, i) => (f.symbol = `${args.fn}_data_${i}`));
  [...files]
    .sort((a, b) => b.stored.length - a.stored.length)
    .forEach((f) => {
      const lightest = shards.reduce((m, s) => (s.size < m.size ? s : m), shards[0]);
      lightest.size += f.stored.length;
      lightest.items.push(f);
    });
  shards.forEach((shard, i) => {
    let text = `// Generated from the front end's build output; do not edit.\n`;
    text += `// Compressed file contents (Brotli), part ${i + 1} of ${args.shards}.\n`;
    shard.items.sort((a, b) => Buffer.compare(a.pathBytes, b.pathBytes));
    for (const f of shard.items) {
      text += `\n// ${f.path.replace(/[^\x20-\x7e]|\\/g, '?')}: ${f.content.length} bytes, ${f.stored.length} stored\n`;
      text += `extern const char ${f.symbol}[];\nconst char ${f.symbol}[] =\n${literal(f.stored)};\n`;
    }
    writeIfChanged(join(args.output, `${args.fn}_shard_${i}.cpp`), text);
  });

  // Open-addressing index: slot = (index + 1), 0 = empty, linear probing, size a power of two.
  let slotCount = 1;
  while (slotCount < files.length * 2) slotCount *= 2;
  const slots = new Array(slotCount).fill(0);
  files.forEach((f, i) => {
    let at = fnv1a(f.pathBytes) & (slotCount - 1);
    while (slots[at] !== 0) at = (at + 1) & (slotCount - 1);
    slots[at] = i + 1;
  });

  // Script hashes: every ".js" file, ordered by its path upper-cased, compared byte-wise.
  const scripts = files
    .filter((f) => f.path.endsWith('.js'))
    .map((f) => ({
      key: Buffer.from(f.path.toUpperCase(), 'utf8'),
      hash: `'sha256-${createHash('sha256').update(f.content).digest('base64')}'`,
    }))
    .sort((a, b) => Buffer.compare(a.key, b.key));

  let text = `// Generated from the front end's build output; do not edit.\n`;
  text += `#include "lib/embedded/file_table.hpp"\n\n`;
  for (const f of files) text += `extern const char ${f.symbol}[];\n`;
  text += `\nnamespace {\n\nusing tabulexa::embedded::FileEntry;\n\n`;
  text += `constexpr FileEntry kEntries[] = {\n`;
  for (const f of files) {
    text += `    {{${literal(f.pathBytes)}, ${f.pathBytes.length}}, ${f.symbol}, ${f.stored.length}, ${f.content.length}},\n`;
  }
  if (files.length === 0) text += `    {{}, nullptr, 0, 0},\n`;
  text += `};\n\nconstexpr unsigned kSlots[] = {\n`;
  for (let i = 0; i < slots.length; i += 16) text += `    ${slots.slice(i, i + 16).join(', ')},\n`;
  text += `};\n\nconstexpr std::string_view kScriptHashes[] = {\n`;
  for (const s of scripts) text += `    ${literal(Buffer.from(s.hash, 'utf8'))},\n`;
  if (scripts.length === 0) text += `    {},\n`;
  text += `};\n\nconstexpr tabulexa::embedded::FileTable kTable{\n`;
  text += `    kEntries, ${files.length}, kSlots, ${slotCount - 1}, kScriptHashes, ${scripts.length}};\n\n}  // namespace\n\n`;
  text += `const tabulexa::embedded::FileTable& ${args.fn}();\n`;
  text += `const tabulexa::embedded::FileTable& ${args.fn}() { return kTable; }\n`;
  writeIfChanged(join(args.output, `${args.fn}_index.cpp`), text);

  if (args.stamp) writeFileSync(args.stamp, `${files.length} files\n`);
  const stored = files.reduce((n, f) => n + f.stored.length, 0);
  const raw = files.reduce((n, f) => n + f.content.length, 0);
  process.stdout.write(`embedgen: ${files.length} files, ${raw} bytes, ${stored} stored, ${scripts.length} scripts\n`);
}

main();
