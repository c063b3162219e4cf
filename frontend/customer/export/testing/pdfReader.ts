// Test support: reads back what a produced PDF shows — its pages, the text runs with their
// fonts and positions, the placed pictures and the document information — from the file's
// own bytes, with the decoded samples of Flate pictures. Covers what our report writer emits (uncompressed content streams, Type0
// fonts with a ToUnicode map, pictures drawn through "cm" and "Do"); not a general reader.

import { inflateSync } from 'node:zlib';

export interface PdfText {
  page: number;
  text: string;
  /** Left end of the run and its baseline, in layout units from the page's top-left corner. */
  x: number;
  y: number;
  /** Advance width of the run, in layout units. */
  width: number;
  /** Font size in points. */
  size: number;
  /** The font's base name, e.g. "Roboto" or "Roboto-Bold". */
  font: string;
}

export interface PdfPicture {
  page: number;
  /** Top-left corner and size, in layout units. */
  x: number;
  y: number;
  width: number;
  height: number;
  /** The picture's stream filter: "DCTDecode" for JPEG; "FlateDecode" or "" (raw) for pixel data. */
  filter: string;
  bitsPerComponent: number;
  /** The decoded samples of a FlateDecode or raw picture (8 bits per sample); null for JPEG. */
  pixels: DecodedPixels | null;
}

export interface DecodedPixels {
  width: number;
  height: number;
  /** Samples per pixel: 1 (gray) or 3 (RGB). */
  channels: number;
  /** Row after row, `channels` bytes per pixel. */
  data: Uint8Array;
}

export interface PdfContents {
  pageCount: number;
  /** Page size in layout units. */
  pageWidth: number;
  pageHeight: number;
  texts: PdfText[];
  pictures: PdfPicture[];
  info: Record<string, string>;
}

interface PdfObject {
  dict: string;
  stream?: string;
}

function bytesOf(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** Undoes the PNG row filters (None, Sub, Up, Average, Paeth) of a predicted stream. */
function unpredict(data: Uint8Array, rowBytes: number, pixelBytes: number): Uint8Array {
  const rows = Math.floor(data.length / (rowBytes + 1));
  const out = new Uint8Array(rows * rowBytes);
  for (let r = 0; r < rows; r += 1) {
    const type = data[r * (rowBytes + 1)];
    const src = r * (rowBytes + 1) + 1;
    const at = r * rowBytes;
    for (let i = 0; i < rowBytes; i += 1) {
      const left = i >= pixelBytes ? out[at + i - pixelBytes] : 0;
      const up = r > 0 ? out[at - rowBytes + i] : 0;
      const upLeft = r > 0 && i >= pixelBytes ? out[at - rowBytes + i - pixelBytes] : 0;
      let add = 0;
      if (type === 1) add = left;
      else if (type === 2) add = up;
      else if (type === 3) add = (left + up) >> 1;
      else if (type === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[at + i] = (data[src + i] + add) & 0xff;
    }
  }
  return out;
}

/** The samples of an image XObject as 8-bit gray or RGB (palettes looked up); null for filters other than Flate or none. */
function decodePixels(objects: Map<number, PdfObject>, dict: string, stream: string): DecodedPixels | null {
  const filter = /\/Filter\s*\/(\w+)/.exec(dict)?.[1] ?? '';
  if (filter !== '' && filter !== 'FlateDecode') return null;
  const width = Number(/\/Width\s+(\d+)/.exec(dict)?.[1] ?? 0);
  const height = Number(/\/Height\s+(\d+)/.exec(dict)?.[1] ?? 0);
  const bits = Number(/\/BitsPerComponent\s+(\d+)/.exec(dict)?.[1] ?? 8);
  const indexed = /\/ColorSpace\s*\[\s*\/Indexed\s*\/DeviceRGB\s+\d+\s+(?:(\d+) 0 R|<([0-9A-Fa-f\s]*)>)/.exec(dict);
  const colours = indexed || /\/ColorSpace\s*\/DeviceGray/.test(dict) ? 1 : 3;
  let data = bytesOf(stream);
  if (filter === 'FlateDecode') data = new Uint8Array(inflateSync(data));
  const rowBytes = Math.ceil((width * colours * bits) / 8);
  if (Number(/\/Predictor\s+(\d+)/.exec(dict)?.[1] ?? 1) >= 10) data = unpredict(data, rowBytes, Math.max(1, (colours * bits) / 8));
  const sample = (row: number, index: number): number => {
    const at = row * rowBytes;
    if (bits === 8) return data[at + index];
    if (bits === 16) return data[at + index * 2];
    const byte = data[at + Math.floor((index * bits) / 8)];
    return (byte >> (8 - bits - ((index * bits) % 8))) & ((1 << bits) - 1);
  };
  let palette: Uint8Array | undefined;
  if (indexed) {
    palette = indexed[1] !== undefined
      ? (() => {
        const table = objects.get(Number(indexed[1]))!;
        const raw = bytesOf(table.stream ?? '');
        return /\/Filter\s*\/FlateDecode/.test(table.dict) ? new Uint8Array(inflateSync(raw)) : raw;
      })()
      : Uint8Array.from(indexed[2].replace(/\s/g, '').match(/../g) ?? [], (h) => parseInt(h, 16));
  }
  const channels = palette ? 3 : colours;
  const out = new Uint8Array(width * height * channels);
  for (let row = 0; row < height; row += 1) {
    for (let x = 0; x < width; x += 1) {
      for (let c = 0; c < colours; c += 1) {
        const value = sample(row, x * colours + c);
        const at = (row * width + x) * channels;
        if (palette) out.set(palette.subarray(value * 3, value * 3 + 3), at);
        else out[at + c] = bits < 8 ? Math.round((value * 255) / ((1 << bits) - 1)) : value;
      }
    }
  }
  return { width, height, channels, data: out };
}

function latin1(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return text;
}

function readObjects(pdf: string): Map<number, PdfObject> {
  const objects = new Map<number, PdfObject>();
  const header = /(?:^|\n)(\d+) 0 obj\n?/g;
  let match: RegExpExecArray | null;
  while ((match = header.exec(pdf))) {
    const start = match.index + match[0].length;
    const streamAt = pdf.indexOf('stream', start);
    const endAt = pdf.indexOf('endobj', start);
    if (streamAt !== -1 && streamAt < endAt) {
      const dict = pdf.slice(start, streamAt);
      const length = Number(/\/Length (\d+)/.exec(dict)?.[1] ?? 0);
      const dataStart = pdf[streamAt + 6] === '\r' ? streamAt + 8 : streamAt + 7;
      objects.set(Number(match[1]), { dict, stream: pdf.slice(dataStart, dataStart + length) });
      header.lastIndex = pdf.indexOf('endobj', dataStart + length);
    } else {
      objects.set(Number(match[1]), { dict: pdf.slice(start, endAt) });
      header.lastIndex = endAt;
    }
  }
  return objects;
}

const ref = (dict: string, key: string): number | undefined => {
  const found = new RegExp(`/${key}\\s+(\\d+) 0 R`).exec(dict);
  return found ? Number(found[1]) : undefined;
};

function unescapeLiteral(raw: string): string {
  return raw.replace(/\\([nrtbf()\\]|[0-7]{1,3})/g, (_, c: string) => {
    const simple: Record<string, string> = { n: '\n', r: '\r', t: '\t', b: '\b', f: '\f', '(': '(', ')': ')', '\\': '\\' };
    return simple[c] ?? String.fromCharCode(parseInt(c, 8));
  });
}

function decodeTextString(bytes: string): string {
  if (!bytes.startsWith('\u00fe\u00ff')) return bytes;
  let text = '';
  for (let i = 2; i + 1 < bytes.length; i += 2) text += String.fromCharCode((bytes.charCodeAt(i) << 8) | bytes.charCodeAt(i + 1));
  return text;
}

function readToUnicode(cmap: string): Map<number, string> {
  const map = new Map<number, string>();
  const utf16 = (hex: string) => {
    const units: number[] = [];
    for (let i = 0; i < hex.length; i += 4) units.push(parseInt(hex.slice(i, i + 4), 16));
    return String.fromCharCode(...units);
  };
  for (const block of cmap.matchAll(/beginbfchar([\s\S]*?)endbfchar/g)) {
    for (const pair of block[1].matchAll(/<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>/g)) map.set(parseInt(pair[1], 16), utf16(pair[2]));
  }
  for (const block of cmap.matchAll(/beginbfrange([\s\S]*?)endbfrange/g)) {
    for (const range of block[1].matchAll(/<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>/g)) {
      const low = parseInt(range[1], 16);
      const first = parseInt(range[3], 16);
      for (let code = low; code <= parseInt(range[2], 16); code += 1) map.set(code, String.fromCharCode(first + code - low));
    }
  }
  return map;
}

function readWidths(descendant: string): { widths: Map<number, number>; fallback: number } {
  const widths = new Map<number, number>();
  const fallback = Number(/\/DW (\d+)/.exec(descendant)?.[1] ?? 1000);
  const list = /\/W\s*\[([\s\S]*?)\]\s*\//.exec(descendant)?.[1] ?? '';
  const tokens = list.match(/\[|\]|-?\d+(?:\.\d+)?/g) ?? [];
  for (let i = 0; i < tokens.length;) {
    const first = Number(tokens[i]);
    if (tokens[i + 1] === '[') {
      let j = i + 2;
      for (let code = first; tokens[j] !== ']'; j += 1, code += 1) widths.set(code, Number(tokens[j]));
      i = j + 1;
    } else {
      const last = Number(tokens[i + 1]);
      for (let code = first; code <= last; code += 1) widths.set(code, Number(tokens[i + 2]));
      i += 3;
    }
  }
  return { widths, fallback };
}

interface FontInfo {
  name: string;
  decode(hex: string): { text: string; advance: number };
  decodeLiteral(bytes: string): { text: string; advance: number };
}

function readFont(objects: Map<number, PdfObject>, id: number): FontInfo {
  const dict = objects.get(id)?.dict ?? '';
  const name = /\/BaseFont\s*\/([^\s/>]+)/.exec(dict)?.[1] ?? '?';
  const toUnicodeId = ref(dict, 'ToUnicode');
  const toUnicode = toUnicodeId === undefined ? new Map<number, string>() : readToUnicode(objects.get(toUnicodeId)?.stream ?? '');
  const descendantId = /\/DescendantFonts\s*\[\s*(\d+) 0 R/.exec(dict)?.[1];
  const { widths, fallback } = readWidths(descendantId ? objects.get(Number(descendantId))?.dict ?? '' : '');
  return {
    name,
    decode(hex) {
      let text = '';
      let advance = 0;
      const clean = hex.replace(/\s+/g, '');
      for (let i = 0; i < clean.length; i += 4) {
        const code = parseInt(clean.slice(i, i + 4), 16);
        text += toUnicode.get(code) ?? '\ufffd';
        advance += widths.get(code) ?? fallback;
      }
      return { text, advance };
    },
    decodeLiteral(bytes) {
      return { text: bytes, advance: 0 };
    },
  };
}

type Token = { kind: 'number'; value: number } | { kind: 'name'; value: string } | { kind: 'hex'; value: string }
  | { kind: 'literal'; value: string } | { kind: 'op'; value: string } | { kind: 'array'; value: Token[] };

function tokenize(content: string): Token[] {
  const root: Token[] = [];
  const stack: Token[][] = [root];
  let i = 0;
  const top = () => stack[stack.length - 1];
  while (i < content.length) {
    const c = content[i];
    if (/\s/.test(c)) { i += 1; continue; }
    if (c === '[') { const list: Token[] = []; top().push({ kind: 'array', value: list }); stack.push(list); i += 1; continue; }
    if (c === ']') { stack.pop(); i += 1; continue; }
    if (c === '<' && content[i + 1] !== '<') {
      const end = content.indexOf('>', i);
      top().push({ kind: 'hex', value: content.slice(i + 1, end) });
      i = end + 1;
      continue;
    }
    if (c === '(') {
      let depth = 1;
      let j = i + 1;
      for (; j < content.length && depth > 0; j += 1) {
        if (content[j] === '\\') j += 1;
        else if (content[j] === '(') depth += 1;
        else if (content[j] === ')') depth -= 1;
      }
      top().push({ kind: 'literal', value: unescapeLiteral(content.slice(i + 1, j - 1)) });
      i = j;
      continue;
    }
    if (c === '/') {
      const found = /^\/[^\s/[\]()<>]*/.exec(content.slice(i))![0];
      top().push({ kind: 'name', value: found.slice(1) });
      i += found.length;
      continue;
    }
    const word = /^[^\s/[\]()<>]+/.exec(content.slice(i))?.[0] ?? content[i];
    i += word.length;
    top().push(/^[-+]?(\d+\.?\d*|\.\d+)$/.test(word) ? { kind: 'number', value: Number(word) } : { kind: 'op', value: word });
  }
  return root;
}

type Matrix = [number, number, number, number, number, number];
const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];
const multiply = (m: Matrix, n: Matrix): Matrix => [
  m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
  m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
  m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5],
];

/** Reads a PDF's pages, text runs, pictures and information. */
export function readPdf(data: Uint8Array | ArrayBuffer | string, unitsPerPoint = 4 / 3): PdfContents {
  const pdf = typeof data === 'string' ? data : latin1(data instanceof Uint8Array ? data : new Uint8Array(data));
  const objects = readObjects(pdf);
  const trailer = pdf.slice(pdf.lastIndexOf('trailer'));
  const catalog = objects.get(ref(trailer, 'Root')!)!.dict;
  const pagesDict = objects.get(ref(catalog, 'Pages')!)!.dict;
  const pageIds = [...(/\/Kids\s*\[([^\]]*)\]/.exec(pagesDict)?.[1] ?? '').matchAll(/(\d+) 0 R/g)].map((m) => Number(m[1]));

  const info: Record<string, string> = {};
  const infoId = ref(trailer, 'Info');
  if (infoId !== undefined) {
    for (const token of tokenize(objects.get(infoId)!.dict.replace(/^\s*<<|>>\s*$/g, '')).reduce<Token[][]>((pairs, t, i, all) => {
      if (t.kind === 'name' && all[i + 1]) pairs.push([t, all[i + 1]]);
      return pairs;
    }, [])) {
      const [key, value] = token;
      if (value.kind === 'literal') info[key.value as string] = decodeTextString(value.value);
    }
  }

  const texts: PdfText[] = [];
  const pictures: PdfPicture[] = [];
  let pageWidth = 0;
  let pageHeight = 0;
  const fonts = new Map<number, FontInfo>();

  pageIds.forEach((pageId, index) => {
    const page = index + 1;
    const dict = objects.get(pageId)!.dict;
    const box = (/\/MediaBox\s*\[([^\]]*)\]/.exec(dict)?.[1] ?? '0 0 0 0').trim().split(/\s+/).map(Number);
    const heightPt = box[3] - box[1];
    pageWidth = (box[2] - box[0]) / unitsPerPoint;
    pageHeight = heightPt / unitsPerPoint;
    const resources = objects.get(ref(dict, 'Resources')!)!.dict;
    const fontRefs = new Map<string, number>();
    for (const m of (/\/Font\s*<<([\s\S]*?)>>/.exec(resources)?.[1] ?? '').matchAll(/\/(\S+)\s+(\d+) 0 R/g)) fontRefs.set(m[1], Number(m[2]));
    const pictureRefs = new Map<string, number>();
    for (const m of (/\/XObject\s*<<([\s\S]*?)>>/.exec(resources)?.[1] ?? '').matchAll(/\/(\S+)\s+(\d+) 0 R/g)) pictureRefs.set(m[1], Number(m[2]));
    const fontOf = (key: string) => {
      const id = fontRefs.get(key)!;
      if (!fonts.has(id)) fonts.set(id, readFont(objects, id));
      return fonts.get(id)!;
    };

    const contentIds = [...(/\/Contents\s*(\[[^\]]*\]|\d+ 0 R)/.exec(dict)?.[1] ?? '').matchAll(/(\d+) 0 R/g)].map((m) => Number(m[1]));
    const content = contentIds.map((id) => objects.get(id)?.stream ?? '').join('\n');
    let ctm: Matrix = IDENTITY;
    const saved: Matrix[] = [];
    let tlm: Matrix = IDENTITY;
    let leading = 0;
    let font: FontInfo | undefined;
    let size = 0;
    const operands: Token[] = [];
    const num = (i: number) => (operands[i] as { value: number }).value;
    const show = (advance: { text: string; advance: number }) => {
      const m = multiply(tlm, ctm);
      texts.push({
        page,
        text: advance.text,
        x: m[4] / unitsPerPoint,
        y: (heightPt - m[5]) / unitsPerPoint,
        width: (advance.advance * size) / 1000 / unitsPerPoint,
        size,
        font: font?.name ?? '?',
      });
    };
    const showToken = (t: Token) => {
      if (!font) return;
      if (t.kind === 'hex') show(font.decode(t.value));
      else if (t.kind === 'literal') show(font.decodeLiteral(t.value));
    };
    const moveLine = (tx: number, ty: number) => { tlm = multiply([1, 0, 0, 1, tx, ty], tlm); };

    for (const token of tokenize(content)) {
      if (token.kind !== 'op') { operands.push(token); continue; }
      switch (token.value) {
        case 'q': saved.push(ctm); break;
        case 'Q': ctm = saved.pop() ?? IDENTITY; break;
        case 'cm': ctm = multiply([num(0), num(1), num(2), num(3), num(4), num(5)], ctm); break;
        case 'BT': tlm = IDENTITY; break;
        case 'Tf': font = fontOf((operands[0] as { value: string }).value); size = num(1); break;
        case 'TL': leading = num(0); break;
        case 'Td': moveLine(num(0), num(1)); break;
        case 'TD': leading = -num(1); moveLine(num(0), num(1)); break;
        case 'Tm': tlm = [num(0), num(1), num(2), num(3), num(4), num(5)]; break;
        case 'T*': moveLine(0, -leading); break;
        case 'Tj': showToken(operands[0]); break;
        case "'": moveLine(0, -leading); showToken(operands[0]); break;
        case 'TJ': {
          const parts = (operands[0] as { value: Token[] }).value.filter((t) => t.kind === 'hex' || t.kind === 'literal');
          if (font && parts.length) {
            const decoded = parts.map((t) => (t.kind === 'hex' ? font!.decode(t.value) : font!.decodeLiteral(t.value as string)));
            show({ text: decoded.map((d) => d.text).join(''), advance: decoded.reduce((sum, d) => sum + d.advance, 0) });
          }
          break;
        }
        case 'Do': {
          const id = pictureRefs.get((operands[0] as { value: string }).value);
          const picture = id === undefined ? undefined : objects.get(id);
          if (picture && /\/Subtype\s*\/Image/.test(picture.dict)) {
            pictures.push({
              page,
              x: ctm[4] / unitsPerPoint,
              y: (heightPt - ctm[5] - ctm[3]) / unitsPerPoint,
              width: ctm[0] / unitsPerPoint,
              height: ctm[3] / unitsPerPoint,
              filter: /\/Filter\s*\/(\w+)/.exec(picture.dict)?.[1] ?? '',
              bitsPerComponent: Number(/\/BitsPerComponent\s+(\d+)/.exec(picture.dict)?.[1] ?? 0),
              pixels: decodePixels(objects, picture.dict, picture.stream ?? ''),
            });
          }
          break;
        }
        default: break;
      }
      operands.length = 0;
    }
  });

  return { pageCount: pageIds.length, pageWidth, pageHeight, texts, pictures, info };
}

/** The text runs of one page in drawing order, joined by line feeds. */
export function pageText(contents: PdfContents, page: number): string {
  return contents.texts.filter((t) => t.page === page).map((t) => t.text).join('\n');
}
