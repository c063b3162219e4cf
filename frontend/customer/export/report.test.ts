import { describe, expect, it, vi } from 'vitest';
import { composeReport, reportFileName, withProducer, type ReportInput, type ReportItem, type ReportServices } from './report';
import { readPdf, type PdfContents, type PdfText } from './testing/pdfReader';
import { JPEG_2x2, PNG_16BIT_2x1, PNG_2x1, WEBP_2x2 } from './testing/pictures';
import { dataUrlBytes } from './pictures';

const W = 446.46;
const H = 631.42;
const EXPORTED_AT = new Date(2026, 11, 16, 10, 5, 9);

const card = (id: string, width = 300, height = 150, remarks = ''): ReportItem => ({
  id, image: { data: WEBP_2x2, width, height }, remarks, isLargeComponent: false,
});
const large = (id: string, width = 1100, height = 550, remarks = ''): ReportItem => ({
  id, image: { data: PNG_2x1, width, height }, remarks, isLargeComponent: true,
});

function services(overrides: Partial<ReportServices> = {}): ReportServices {
  return {
    loadLogo: vi.fn(async () => PNG_2x1),
    reencode: vi.fn(async (_bytes, _from, to) => dataUrlBytes(to === 'JPEG' ? JPEG_2x2 : PNG_2x1)),
    ...overrides,
  };
}

async function compose(items: ReportItem[], cover: Partial<ReportInput['cover']> = {}, use = services(), companyName = 'ΑΛΦΑ ΕΜΠΟΡΙΚΗ Α.Ε.'): Promise<PdfContents> {
  const bytes = await composeReport({
    items,
    cover: { officeName: 'Λογιστικό Γραφείο Παπαδόπουλος', officeEmail: 'office@papadopoulos.test', userName: 'Μαρία Παπαδοπούλου', exportedAt: EXPORTED_AT, ...cover },
    companyName,
  }, use);
  return readPdf(bytes);
}

const near = (value: number, expected: number) => expect(value).toBeCloseTo(expected, 1);
/** Pictures of the item pages as [page, x, top, width, height]. */
const placed = (pdf: PdfContents) => pdf.pictures.filter((p) => p.page > 1).map((p) => [p.page, p.x, p.y, p.width, p.height].map((n) => Math.round(n * 100) / 100));
const textsOn = (pdf: PdfContents, page: number) => pdf.texts.filter((t) => t.page === page && !/^\d+$/.test(t.text) && t.text !== 'ΑΛΦΑ ΕΜΠΟΡΙΚΗ Α.Ε.');
/** Distance of a run's middle from the page centre (widths in the file are rounded to 1/1000 em). */
const offCentre = (t: PdfText) => Math.abs(t.x + t.width / 2 - W / 2);

describe('page layout', () => {
  it.each<[string, ReportItem[], number, number[][]]>([
    ['one small card: cover and one page', [card('card-0')], 2, [[2, 20, 80, 203.23, 101.62]]],
    ['three cards fit, the fourth breaks', [card('a'), card('b'), card('c'), card('d')], 3,
      [[2, 20, 80, 203.23, 101.62], [2, 20, 231.62, 203.23, 101.62], [2, 20, 383.23, 203.23, 101.62], [3, 20, 80, 203.23, 101.62]]],
    ['a large chart first is drawn on the page begun', [large('first-chart')], 2, [[2, 20, 80, 406.46, 203.23]]],
    ['a large item after small ones starts a fresh page', [card('a'), large('pnl', 800, 1600)], 3,
      [[2, 20, 80, 203.23, 101.62], [3, 100.38, 80, 245.71, 491.42]]],
    ['a large item right after a break uses that page', [card('a'), card('b'), card('c'), large('pnl')], 3,
      [[2, 20, 80, 203.23, 101.62], [2, 20, 231.62, 203.23, 101.62], [2, 20, 383.23, 203.23, 101.62], [3, 20, 80, 406.46, 203.23]]],
    ['small pictures are enlarged to half the width', [card('kpi-0-0', 100, 50)], 2, [[2, 20, 80, 203.23, 101.62]]],
    ['a tall small picture is held to the height box', [card('target-1', 100, 1000)], 2, [[2, 20, 80, 43.14, 431.42]]],
    ['the next item goes below a large one when it fits', [large('ebidta-chart'), card('a')], 2,
      [[2, 20, 80, 406.46, 203.23], [2, 20, 333.23, 203.23, 101.62]]],
    ['two large items take a page each', [large('first-chart'), large('ebidta-chart')], 3,
      [[2, 20, 80, 406.46, 203.23], [3, 20, 80, 406.46, 203.23]]],
    ['a full-page large item pushes the next to a new page', [large('pnl', 400, 800), card('a')], 3,
      [[2, 100.38, 80, 245.71, 491.42], [3, 20, 80, 203.23, 101.62]]],
  ])('%s', async (_, items, pages, expected) => {
    const pdf = await compose(items);
    expect(pdf.pageCount).toBe(pages);
    near(pdf.pageWidth, W);
    near(pdf.pageHeight, H);
    const actual = placed(pdf);
    expect(actual).toHaveLength(expected.length);
    actual.forEach((row, i) => row.forEach((value, j) => expect(value).toBeCloseTo(expected[i][j], 1)));
  });

  it('numbers every page at the top right and names the company in the footer', async () => {
    const pdf = await compose([card('a'), card('b'), card('c'), card('d')]);
    for (const page of [1, 2, 3]) {
      const number = pdf.texts.find((t) => t.page === page && t.text === String(page))!;
      near(number.x + number.width, W - 20);
      near(number.y, 20);
      const footer = pdf.texts.find((t) => t.page === page && t.text === 'ΑΛΦΑ ΕΜΠΟΡΙΚΗ Α.Ε.')!;
      expect(offCentre(footer)).toBeLessThan(0.5);
      near(footer.y, H - 20);
    }
  });

  it('wraps a company name wider than the page within the margins, the whole name kept', async () => {
    const name = Array.from({ length: 14 }, (_, i) => `ΕΤΑΙΡΕΙΑ ΕΜΠΟΡΙΟΥ ${i + 1}`).join(' ');
    const pdf = await compose([card('a')], {}, services(), name);
    for (const page of [1, 2]) {
      const lines = pdf.texts.filter((t) => t.page === page && t.y > H - 100);
      expect(lines.length).toBeGreaterThan(1);
      expect(lines.map((t) => t.text).join(' ')).toBe(name);
      for (const line of lines) {
        expect(line.x).toBeGreaterThanOrEqual(20 - 0.5);
        expect(line.x + line.width).toBeLessThanOrEqual(W - 20 + 0.5);
        expect(offCentre(line)).toBeLessThan(0.5);
      }
      near(Math.max(...lines.map((t) => t.y)), H - 20);
    }
  });
});

describe('remarks', () => {
  it('stand beside a small picture, wrapped to the column, line breaks kept', async () => {
    const remarks = 'Πρώτη γραμμή\nΗ δεύτερη παράγραφος είναι αρκετά μεγάλη ώστε να αναδιπλωθεί σε περισσότερες από μία γραμμές της στήλης.';
    const pdf = await compose([card('a', 300, 150, remarks)]);
    const [label, ...lines] = textsOn(pdf, 2);
    expect(label).toMatchObject({ text: 'Σχόλια:', size: 10, font: 'Roboto' });
    near(label.x, 243.23);
    near(label.y, 85);
    expect(lines[0]).toMatchObject({ text: 'Πρώτη γραμμή', size: 12 });
    expect(lines.length).toBeGreaterThan(2);
    lines.forEach((line, i) => {
      near(line.x, 243.23);
      near(line.y, 105 + i * 12 * 1.15 * 0.75);
      expect(line.width).toBeLessThanOrEqual(183.23 + 0.01);
    });
    expect(lines.slice(1).map((l) => l.text).join(' ')).toBe(remarks.split('\n')[1]);
  });

  it('do not move the next small item', async () => {
    const pdf = await compose([card('a', 300, 150, Array(40).fill('λέξη').join(' ')), card('b')]);
    expect(placed(pdf).map((r) => r[2])).toEqual([80, 231.62]);
  });

  it('go under a large picture, or to the top of the next page when there is no room', async () => {
    const below = await compose([large('first-chart', 1100, 550, 'Σχόλιο διαγράμματος')]);
    const round = (n: number) => Math.round(n * 100) / 100;
    expect(textsOn(below, 2).map((t) => [t.text, round(t.x), round(t.y)])).toEqual([
      ['Σχόλια:', 20, 303.23], ['Σχόλιο διαγράμματος', 20, 318.23],
    ]);
    const tall = await compose([large('pnl', 400, 800, 'Σημείωση'), card('a')]);
    expect(tall.pageCount).toBe(3);
    expect(textsOn(tall, 2)).toEqual([]);
    expect(textsOn(tall, 3).map((t) => [t.text, round(t.x), round(t.y)])).toEqual([['Σχόλια:', 20, 80], ['Σημείωση', 20, 95]]);
    // The next item follows the remarks on their page.
    expect(placed(tall)[1]).toEqual([3, 20, 145, 203.23, 101.62]);
  });

  it('put a large item after large remarks on a page of its own', async () => {
    const pdf = await compose([large('first-chart', 1100, 550, 'Κείμενο'), large('ebidta-chart')]);
    expect(placed(pdf).map((r) => r[0])).toEqual([2, 3]);
  });

  it.each<[string, string, string[]]>([
    ['markup stays literal text', '<script>alert("x")</script> <b>έντονα</b>', ['<script>alert("x")</script> <b>έντονα</b>']],
    ['control characters are dropped, line ends unified', 'ένα\u0007\r\nδύο\rτρία\u200b', ['ένα', 'δύο', 'τρία']],
    ['tabs become spaces', 'α\tβ', ['α β']],
    ['a word longer than the column is broken', 'Α'.repeat(80), ['Α'.repeat(80)]],
  ])('%s', async (_, remarks, expected) => {
    const pdf = await compose([card('a', 300, 150, remarks)]);
    const lines = textsOn(pdf, 2).slice(1);
    expect(lines.map((l) => l.text).join('')).toBe(expected.join(''));
    if (expected.length > 1) expect(lines.map((l) => l.text)).toEqual(expected);
    for (const line of lines) expect(line.width).toBeLessThanOrEqual(183.23 + 0.01);
    if (remarks.startsWith('Α')) expect(lines.length).toBeGreaterThan(1);
  });

  it.each(['', '   \n  '])('empty remarks (%j) draw nothing', async (remarks) => {
    const pdf = await compose([card('a', 300, 150, remarks), large('pnl', 1100, 550, remarks)]);
    expect(textsOn(pdf, 2)).toEqual([]);
    expect(textsOn(pdf, 3)).toEqual([]);
  });
});

describe('cover', () => {
  const coverLines = (pdf: PdfContents) => textsOn(pdf, 1).map((t) => ({ text: t.text, y: Math.round(t.y * 100) / 100, size: t.size, font: t.font }));

  it('shows the logo, names the office, the report, the accountant, the e-mail and the moment, centred, in this order', async () => {
    const pdf = await compose([card('a')], { logoUrl: 'https://api.test/storage/offices/7.png' });
    const lines = coverLines(pdf);
    expect(lines.slice(0, 4)).toEqual([
      { text: 'Λογιστικό Γραφείο Παπαδόπουλος', y: 150, size: 24, font: 'Roboto-Bold' },
      { text: 'Έκθεση Οικονομικής Ανάλυσης', y: 180, size: 20, font: 'Roboto-Bold' },
      { text: 'Λογιστής: Μαρία Παπαδοπούλου', y: 220, size: 12, font: 'Roboto' },
      { text: 'Email: office@papadopoulos.test', y: 240, size: 8, font: 'Roboto' },
    ]);
    expect(lines[4]).toMatchObject({ y: 260, size: 10, font: 'Roboto' });
    expect(lines[4].text).toMatch(/^Εξαγωγή: 16\/12\/2026 10:05:09 π\.μ\.$/);
    expect(lines).toHaveLength(5);
    for (const t of textsOn(pdf, 1)) expect(offCentre(t)).toBeLessThan(0.5);
    expect(pdf.pictures.filter((p) => p.page === 1).map((p) => [p.x, p.y, p.width, p.height].map((n) => Math.round(n * 100) / 100)))
      .toEqual([[163.23, 60, 120, 60]]);
  });

  it.each<[string, Partial<ReportInput['cover']>, string[], string]>([
    ['no office name', { officeName: '' }, ['Tabulexa', 'Έκθεση Οικονομικής Ανάλυσης', 'Λογιστής: Μαρία Παπαδοπούλου', 'Email: office@papadopoulos.test'], 'Μαρία Παπαδοπούλου'],
    ['no user name', { userName: null }, ['Λογιστικό Γραφείο Παπαδόπουλος', 'Έκθεση Οικονομικής Ανάλυσης', 'Λογιστής: Άγνωστος', 'Email: office@papadopoulos.test'], 'Άγνωστο'],
    ['no office e-mail', { officeEmail: null }, ['Λογιστικό Γραφείο Παπαδόπουλος', 'Έκθεση Οικονομικής Ανάλυσης', 'Λογιστής: Μαρία Παπαδοπούλου'], 'Μαρία Παπαδοπούλου'],
  ])('%s', async (_, cover, expected, author) => {
    const pdf = await compose([card('a')], cover);
    const lines = coverLines(pdf);
    expect(lines.slice(0, -1).map((l) => l.text)).toEqual(expected);
    expect(lines.at(-1)).toMatchObject({ y: 260, size: 10 });
    expect(pdf.info.Author).toBe(author);
  });

  it('fetches the logo once and embeds it as the kind its bytes hold', async () => {
    const use = services({ loadLogo: vi.fn(async () => JPEG_2x2.replace('image/jpeg', 'image/png')) });
    const pdf = await compose([card('a')], { logoUrl: 'https://api.test/storage/offices/7.png' }, use);
    expect(use.loadLogo).toHaveBeenCalledExactlyOnceWith('https://api.test/storage/offices/7.png');
    expect(pdf.pictures.filter((p) => p.page === 1).map((p) => p.filter)).toEqual(['DCTDecode']);
  });

  it.each<[string, ReportServices['loadLogo']]>([
    ['a failed download', async () => { throw new Error('Couldn\'t connect to server'); }],
    ['a reply that is no picture', async () => `data:image/png;base64,${btoa('<html>404</html>')}`],
  ])('goes on without a logo after %s, logging it', async (_, loadLogo) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const pdf = await compose([card('a')], { logoUrl: 'https://api.test/logo.png' }, services({ loadLogo }));
    expect(pdf.pictures.filter((p) => p.page === 1)).toEqual([]);
    expect(pdf.pageCount).toBe(2);
    expect(logged).toHaveBeenCalledWith('Error loading image:', expect.anything());
    logged.mockRestore();
  });

  it('asks for no logo when the office has none', async () => {
    const use = services();
    const pdf = await compose([card('a')], { logoUrl: '' }, use);
    expect(use.loadLogo).not.toHaveBeenCalled();
    expect(pdf.pictures.filter((p) => p.page === 1)).toEqual([]);
  });
});

describe('pictures and document', () => {
  it.each<[string, string, string, unknown[]]>([
    ['an element picture (WebP) goes in as JPEG', WEBP_2x2, 'DCTDecode', ['WEBP', 'JPEG']],
    ['a PNG labelled WebP stays PNG, its pixels deflated', PNG_2x1.replace('image/png', 'image/webp'), 'FlateDecode', []],
    ['a JPEG stays JPEG', JPEG_2x2.replace('image/jpeg', 'image/png'), 'DCTDecode', []],
    ['a PNG of 16 bits per sample is brought to 8, its pixels deflated', PNG_16BIT_2x1, 'FlateDecode', ['PNG', 'PNG']],
  ])('%s', async (_, data, filter, reencoded) => {
    const use = services();
    const pdf = await compose([{ ...card('a'), image: { data, width: 300, height: 150 } }], {}, use);
    const [picture] = pdf.pictures.filter((p) => p.page === 2);
    expect(picture.filter).toBe(filter);
    expect(picture.bitsPerComponent).toBeLessThanOrEqual(8);
    expect(vi.mocked(use.reencode).mock.calls.map(([, from, to]) => [from, to])).toEqual(reencoded.length ? [reencoded] : []);
  });

  it('stores the pixels of a large chart and of the logo deflated', async () => {
    const pdf = await compose([large('first-chart')], { logoUrl: 'https://api.test/logo.png' });
    expect(pdf.pictures.map((p) => [p.page, p.filter])).toEqual([[1, 'FlateDecode'], [2, 'FlateDecode']]);
    // read back as the green 2x1 picture it was
    const pixels = pdf.pictures[1].pixels!;
    expect([pixels.width, pixels.height, pixels.channels, [...pixels.data]]).toEqual([2, 1, 3, [0, 128, 0, 0, 128, 0]]);
  });

  it('keeps a WebP logo as WebP', async () => {
    const use = services({ loadLogo: vi.fn(async () => WEBP_2x2) });
    const pdf = await compose([{ ...card('a'), image: { data: PNG_2x1, width: 300, height: 150 } }], { logoUrl: 'https://api.test/logo.webp' }, use);
    expect(pdf.pictures.filter((p) => p.page === 1)).toHaveLength(1);
    expect(use.reencode).not.toHaveBeenCalled();
  });

  it.each<[string, ReportItem]>([
    ['bytes of no picture kind', { ...card('a'), image: { data: `data:image/webp;base64,${btoa('not a picture')}`, width: 300, height: 150 } }],
    ['a picture that is no data: URL', { ...card('a'), image: { data: 'https://elsewhere.test/x.png', width: 300, height: 150 } }],
    ['a picture without size', { ...card('a'), image: { data: WEBP_2x2, width: 0, height: 150 } }],
  ])('refuses %s', async (_, item) => {
    await expect(compose([item])).rejects.toThrow();
  });

  it('carries the document information and a valid cross-reference table', async () => {
    const bytes = await composeReport({ items: [card('a')], cover: { userName: 'Μαρία', exportedAt: EXPORTED_AT } }, services());
    const pdf = readPdf(bytes);
    expect(pdf.info).toMatchObject({
      Title: 'Έκθεση Οικονομικής Ανάλυσης', Subject: 'Έκθεση Οικονομικής Ανάλυσης', Keywords: 'Έκθεση Οικονομικής Ανάλυσης',
      Author: 'Μαρία', Creator: 'Tabulexa', Producer: 'Tabulexa PDF Generator',
    });
    const text = new TextDecoder('latin1').decode(bytes);
    const xref = text.slice(text.lastIndexOf('\nxref\n') + 1);
    const offsets = [...xref.matchAll(/^(\d{10}) \d{5} n/gm)].map((m) => Number(m[1]));
    offsets.forEach((offset, i) => expect(text.slice(offset, offset + 12)).toMatch(new RegExp(`^${i + 1} 0 obj`)));
    expect(text.slice(Number(/startxref\n(\d+)/.exec(text)![1]), Number(/startxref\n(\d+)/.exec(text)![1]) + 4)).toBe('xref');
  });

  it('leaves a file without a producer entry as it is', () => {
    expect(withProducer('%PDF-1.3\n1 0 obj\n<<>>\nendobj\n', 'X')).toBe('%PDF-1.3\n1 0 obj\n<<>>\nendobj\n');
  });
});

describe('file name', () => {
  it.each<[string | null | undefined, string]>([
    ['ΑΛΦΑ ΕΜΠΟΡΙΚΗ Α.Ε.', 'ΑΛΦΑ ΕΜΠΟΡΙΚΗ Α.Ε.-report.pdf'],
    ['Α/Φοί Κ\\Λ', 'Α_Φοί Κ_Λ-report.pdf'],
    ['  ΒΗΤΑ Ο.Ε.  ', 'ΒΗΤΑ Ο.Ε.-report.pdf'],
    ['a:b*c?"d"<e>|f', 'a_b_c__d__e__f-report.pdf'],
    ['Γραμμή\nΔύο\u0000', 'Γραμμή_Δύο_-report.pdf'],
    ['..', '__-report.pdf'],
    ['', 'report.pdf'],
    [null, 'report.pdf'],
    [undefined, 'report.pdf'],
  ])('%j gives %j', (name, expected) => {
    expect(reportFileName(name)).toBe(expected);
  });
});
