#!/usr/bin/env node
// Renders the program icon's drawing to the bundle's icon files and to the 32 x 32 RGBA
// constant of the default window icon.
//
//   node icongen.mjs --svg FILE --icons DIR --cpp FILE [--rsvg PATH]
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

function parseArgs(argv) {
  const args = { rsvg: 'rsvg-convert' };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (argv[i + 1] === undefined) throw new Error(`missing value for ${argv[i]}`);
    args[key] = argv[i + 1];
  }
  for (const k of ['svg', 'icons', 'cpp']) if (!args[k]) throw new Error(`--${k} is required`);
  return args;
}

function render(args, size) {
  return execFileSync(args.rsvg, ['-w', String(size), '-h', String(size), '-f', 'png', args.svg], {
    maxBuffer: 64 << 20,
  });
}

// Decodes an 8-bit RGBA, non-interlaced PNG (what the renderer writes) to raw RGBA rows.
export function decodePng(png) {
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!png.subarray(0, 8).equals(sig)) throw new Error('not a PNG');
  let at = 8;
  let width = 0, height = 0;
  const idat = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const [depth, colour, , , interlace] = data.subarray(8, 13);
      if (depth !== 8 || colour !== 6 || interlace !== 0) throw new Error('expected 8-bit RGBA, non-interlaced');
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? out[y * stride + x - 4] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`bad PNG filter ${filter}`);
      out[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, rgba: out };
}

// A 32-bit DIB as an ICO entry stores it: header with doubled height, BGRA rows bottom-up,
// then the 1-bit AND mask (all visible; alpha does the masking).
function dib(size, rgba) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  header.writeUInt32LE(size * size * 4, 20);
  const pixels = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const from = (y * size + x) * 4;
      const to = ((size - 1 - y) * size + x) * 4;
      pixels[to] = rgba[from + 2];
      pixels[to + 1] = rgba[from + 1];
      pixels[to + 2] = rgba[from];
      pixels[to + 3] = rgba[from + 3];
    }
  }
  const maskRow = Math.ceil(size / 32) * 4;
  return Buffer.concat([header, pixels, Buffer.alloc(maskRow * size)]);
}

// ICO with one uncompressed 32-bit image per size.
function ico(images) {
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  const blobs = images.map(({ size, png }) => dib(size, decodePng(png).rgba));
  let offset = header.length;
  images.forEach(({ size }, i) => {
    const e = 6 + 16 * i;
    header[e] = size >= 256 ? 0 : size;
    header[e + 1] = size >= 256 ? 0 : size;
    header.writeUInt16LE(1, e + 4);
    header.writeUInt16LE(32, e + 6);
    header.writeUInt32LE(blobs[i].length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += blobs[i].length;
  });
  return Buffer.concat([header, ...blobs]);
}

// ICNS holding PNG images under their type codes.
function icns(entries) {
  const parts = entries.map(({ type, png }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(8 + parts.reduce((n, p) => n + p.length, 0), 4);
  return Buffer.concat([head, ...parts]);
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  mkdirSync(args.icons, { recursive: true });
  const png = Object.fromEntries([16, 24, 32, 48, 64, 128, 256, 512].map((s) => [s, render(args, s)]));
  writeFileSync(join(args.icons, '32x32.png'), png[32]);
  writeFileSync(join(args.icons, '128x128.png'), png[128]);
  writeFileSync(join(args.icons, '128x128@2x.png'), png[256]);
  writeFileSync(join(args.icons, 'icon.ico'), ico([16, 24, 32, 48, 64, 256].map((size) => ({ size, png: png[size] }))));
  writeFileSync(
    join(args.icons, 'icon.icns'),
    icns([
      { type: 'icp4', png: png[16] },
      { type: 'icp5', png: png[32] },
      { type: 'icp6', png: png[64] },
      { type: 'ic07', png: png[128] },
      { type: 'ic08', png: png[256] },
      { type: 'ic09', png: png[512] },
    ]),
  );

  const { width, height, rgba } = decodePng(png[32]);
  if (width !== 32 || height !== 32 || rgba.length !== 4096) throw new Error('32 x 32 render has the wrong size');
  let text = `// Generated from the program icon's drawing; do not edit.\n#include "lib/context/window_icon.hpp"\n\n`;
  text += `const std::uint8_t tabulexa_window_icon_rgba[4096] = {\n`;
  for (let i = 0; i < rgba.length; i += 16) text += `    ${Array.from(rgba.subarray(i, i + 16)).join(', ')},\n`;
  text += `};\n`;
  writeFileSync(args.cpp, text);
}

main();
