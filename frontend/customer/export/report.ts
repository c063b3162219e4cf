// The PDF report of the export list: a cover naming the office, the accountant and the
// moment of export, then every picked picture in list order with its remarks.
import { jsPDF } from 'jspdf';
import { addRobotoFonts, BOLD_FONT, REGULAR_FONT } from './fonts';
import { canvasReencoder, dataUrlBytes, pictureKind, pngBitDepth, type PictureKind, type PictureReencoder } from './pictures';

/** What the report needs of an export list item. */
export interface ReportItem {
  id: string;
  image: { data: string; width: number; height: number };
  remarks: string;
  isLargeComponent: boolean;
}

export interface ReportCover {
  officeName?: string | null;
  officeEmail?: string | null;
  logoUrl?: string | null;
  userName?: string | null;
  exportedAt: Date;
}

export interface ReportInput {
  items: ReportItem[];
  cover: ReportCover;
  companyName?: string | null;
}

export interface ReportServices {
  /** Fetches the office logo and resolves to it as a data: URL. */
  loadLogo(url: string): Promise<string>;
  reencode: PictureReencoder;
}

export const REPORT_TITLE = 'Έκθεση Οικονομικής Ανάλυσης';
export const REPORT_CREATOR = 'Tabulexa';
export const REPORT_PRODUCER = 'Tabulexa PDF Generator';

// Layout, in the document's units (4/3 pt); font sizes in points.
const MARGIN = 20;
const CONTENT_TOP = 80;
const ITEM_GAP = 50;
const LINE_HEIGHT_FACTOR = 1.15;
/** Pixel data (PNG) is stored deflated; JPEG is stored as it is. */
const PICTURE_COMPRESSION = 'MEDIUM';

/** Drops control characters that are no text (keeping line breaks) and unifies line ends. */
export function cleanRemarks(remarks: string | null | undefined): string {
  return (remarks ?? '')
    .replace(/\r\n?/g, '\n')
    .replace(/\t/g, ' ')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u0009\u000b-\u001f\u007f-\u009f\u200b-\u200f\u2028-\u202e\u2066-\u2069\ufeff]/g, '');
}

/**
 * The download name: the company's name followed by "-report.pdf", with characters that
 * cannot stand in a file name (path separators, reserved and control characters) made "_".
 */
export function reportFileName(companyName: string | null | undefined): string {
  const name = (companyName ?? '')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f-\u009f<>:"/\\|?*]/g, '_')
    .trim()
    .replace(/^\.+$/, (dots) => '_'.repeat(dots.length));
  return name === '' ? 'report.pdf' : `${name}-report.pdf`;
}

/** Rewrites the Info dictionary's producer (the library writes its own) and mends the cross-reference table. */
export function withProducer(pdf: string, producer: string): string {
  const found = /\/Producer \((?:\\.|[^\\)])*\)/.exec(pdf);
  if (!found) return pdf;
  const replacement = `/Producer (${producer.replace(/[\\()]/g, (c) => `\\${c}`)})`;
  const at = found.index;
  const delta = replacement.length - found[0].length;
  const patched = pdf.slice(0, at) + replacement + pdf.slice(at + found[0].length);
  if (delta === 0) return patched;
  const xref = patched.lastIndexOf('\nxref\n');
  const head = patched.slice(0, xref);
  const tail = patched.slice(xref)
    .replace(/^(\d{10}) (\d{5}) n/gm, (entry, offset: string, generation: string) => {
      const value = Number(offset);
      return value > at ? `${String(value + delta).padStart(10, '0')} ${generation} n` : entry;
    })
    .replace(/startxref\n(\d+)/, (_, offset: string) => `startxref\n${Number(offset) + delta}`);
  return head + tail;
}

function binaryStringBytes(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

interface Embeddable {
  bytes: Uint8Array;
  kind: PictureKind;
}

/**
 * A picture as the kind its bytes hold. The PDF writer takes PNG with at most 8 bits per
 * sample only, so deeper ones are re-encoded; so is WebP where `webpAsJpeg` says so.
 */
async function embeddable(bytes: Uint8Array, reencode: PictureReencoder, webpAsJpeg: boolean): Promise<Embeddable | null> {
  const kind = pictureKind(bytes);
  if (!kind) return null;
  if (kind === 'WEBP' && webpAsJpeg) return { bytes: await reencode(bytes, kind, 'JPEG'), kind: 'JPEG' };
  if (kind === 'PNG' && pngBitDepth(bytes) > 8) return { bytes: await reencode(bytes, kind, 'PNG'), kind: 'PNG' };
  return { bytes, kind };
}

/** An item's picture; element pictures (WebP) go in re-encoded as JPEG. */
async function itemPicture(item: ReportItem, reencode: PictureReencoder): Promise<Embeddable> {
  const picture = await embeddable(dataUrlBytes(item.image.data), reencode, true);
  if (!picture) throw new Error(`picture of "${item.id}" is of no known kind`);
  return picture;
}

async function loadLogo(url: string | null | undefined, services: ReportServices): Promise<Embeddable | null> {
  if (!url) return null;
  try {
    const picture = await embeddable(dataUrlBytes(await services.loadLogo(url)), services.reencode, false);
    if (!picture) throw new Error('the office logo is no picture');
    return picture;
  } catch (error) {
    console.error('Error loading image:', error);
    return null;
  }
}

function positive(value: number): boolean {
  return Number.isFinite(value) && value > 0;
}

/** Composes the report; resolves to the PDF's bytes. Rejects when a picture cannot be embedded. */
export async function composeReport(input: ReportInput, services: ReportServices): Promise<Uint8Array> {
  const logo = await loadLogo(input.cover.logoUrl, services);

  const doc = new jsPDF({ unit: 'px', format: 'a4', orientation: 'portrait' });
  addRobotoFonts(doc);
  doc.setLineHeightFactor(LINE_HEIGHT_FACTOR);
  const w = doc.internal.pageSize.getWidth();
  const h = doc.internal.pageSize.getHeight();
  const centre = w / 2;
  const lineGap = (size: number) => (size * LINE_HEIGHT_FACTOR) / doc.internal.scaleFactor;
  const write = (text: string | string[], x: number, y: number, size: number, bold = false, align?: 'center' | 'right') => {
    doc.setFont(bold ? BOLD_FONT : REGULAR_FONT, 'normal');
    doc.setFontSize(size);
    doc.text(text, x, y, align ? { align } : undefined);
  };
  const wrap = (text: string, size: number, width: number): string[] => {
    doc.setFont(REGULAR_FONT, 'normal');
    doc.setFontSize(size);
    return doc.splitTextToSize(text, width) as string[];
  };

  // Cover.
  const cover = input.cover;
  if (logo) {
    try {
      doc.addImage(logo.bytes, logo.kind, centre - 60, 60, 120, 60, undefined, PICTURE_COMPRESSION);
    } catch (error) {
      console.error('Error loading image:', error);
    }
  }
  write(cover.officeName || 'Tabulexa', centre, 150, 24, true, 'center');
  write(REPORT_TITLE, centre, 180, 20, true, 'center');
  write(`Λογιστής: ${cover.userName || 'Άγνωστος'}`, centre, 220, 12, false, 'center');
  if (cover.officeEmail) write(`Email: ${cover.officeEmail}`, centre, 240, 8, false, 'center');
  const when = cover.exportedAt;
  write(`Εξαγωγή: ${when.toLocaleDateString('el-GR')} ${when.toLocaleTimeString('el-GR')}`, centre, 260, 10, false, 'center');

  // Items.
  doc.addPage();
  let y = CONTENT_TOP;
  let pageHasItems = false;
  const newPage = () => {
    doc.addPage();
    y = CONTENT_TOP;
    pageHasItems = false;
  };
  const remarksLines = (remarks: string, width: number) => wrap(remarks, 12, width);

  for (const item of input.items) {
    const { width, height } = item.image;
    if (!positive(width) || !positive(height)) throw new Error(`picture of "${item.id}" has no size`);
    const picture = await itemPicture(item, services.reencode);
    const remarks = cleanRemarks(item.remarks);
    const hasRemarks = remarks.trim() !== '';
    if (y > h - 100) newPage();

    if (item.isLargeComponent) {
      if (pageHasItems) newPage();
      const s = Math.min((w - 2 * MARGIN) / width, (h - 140) / height);
      const drawnHeight = s * height;
      doc.addImage(picture.bytes, picture.kind, (w - s * width) / 2, CONTENT_TOP, s * width, drawnHeight, undefined, PICTURE_COMPRESSION);
      pageHasItems = true;
      let end = CONTENT_TOP + drawnHeight;
      if (hasRemarks) {
        let r = CONTENT_TOP + drawnHeight + 20;
        if (r > h - 60) {
          newPage();
          r = CONTENT_TOP;
        }
        const lines = remarksLines(remarks, w - 2 * MARGIN);
        write('Σχόλια:', MARGIN, r, 10);
        write(lines, MARGIN, r + 15, 12);
        pageHasItems = true;
        end = r + 15 + (lines.length - 1) * lineGap(12);
      }
      // What follows goes below the picture and its remarks, on the same page when it fits.
      y = end + ITEM_GAP;
    } else {
      const s = Math.min((w - 2 * MARGIN) / 2 / width, (h - 200) / height);
      const drawnWidth = s * width;
      const drawnHeight = s * height;
      if (y + drawnHeight + ITEM_GAP > h - 50) newPage();
      doc.addImage(picture.bytes, picture.kind, MARGIN, y, drawnWidth, drawnHeight, undefined, PICTURE_COMPRESSION);
      if (hasRemarks) {
        const x = MARGIN + drawnWidth + 20;
        write('Σχόλια:', x, y + 5, 10);
        write(remarksLines(remarks, (w - 2 * MARGIN) / 2 - 20), x, y + 25, 12);
      }
      pageHasItems = true;
      y += drawnHeight + ITEM_GAP;
    }
  }

  // Page numbers and the footer naming the company.
  const pages = doc.getNumberOfPages();
  const company = (input.companyName ?? '').trim();
  // A name wider than the page is wrapped within the margins, its last line where one line sits.
  const footer = company ? wrap(company, 8, w - 2 * MARGIN) : [];
  for (let page = 1; page <= pages; page += 1) {
    doc.setPage(page);
    write(String(page), w - MARGIN, 20, 10, false, 'right');
    if (footer.length > 0) write(footer, centre, h - 20 - (footer.length - 1) * lineGap(8), 8, false, 'center');
  }

  doc.setProperties({
    title: REPORT_TITLE,
    subject: REPORT_TITLE,
    keywords: REPORT_TITLE,
    author: cover.userName || 'Άγνωστο',
    creator: REPORT_CREATOR,
  });
  return binaryStringBytes(withProducer(doc.output(), REPORT_PRODUCER));
}

export { canvasReencoder };
