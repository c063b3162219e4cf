import { afterEach, describe, expect, it, vi } from 'vitest';

const charts = new Map<string, { dataURI: ReturnType<typeof vi.fn>; exportToCSV: ReturnType<typeof vi.fn> }>();
vi.mock('apexcharts', () => ({ default: { getChartByID: (id: string) => charts.get(id) } }));

import { chartPicture, downloadAddress, downloadChartCsv, elementPicture, MissingExportSource } from './capture';

afterEach(() => {
  charts.clear();
  document.body.innerHTML = '';
});

function chart(id: string, reply: unknown) {
  const entry = { dataURI: vi.fn(async () => reply), exportToCSV: vi.fn() };
  charts.set(id, entry);
  return entry;
}

describe('chart pictures', () => {
  it.each([
    ['an address', { imgURI: 'data:image/png;base64,AAAA' }, 'data:image/png;base64,AAAA'],
    ['a blob, read into an address', { blob: new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }) }, 'data:image/png;base64,iVBORw=='],
  ])('the kit answers %s', async (_name, reply, expected) => {
    const entry = chart('first-chart', reply);
    await expect(chartPicture('first-chart')).resolves.toBe(expected);
    expect(entry.dataURI).toHaveBeenCalledWith({ scale: 1 });
  });

  it.each([
    ['a chart that is not drawn', () => undefined, MissingExportSource],
    ['an empty picture from the kit', () => chart('first-chart', { imgURI: '' }), Error],
  ])('%s is refused', async (_name, arrange, kind) => {
    arrange();
    await expect(chartPicture('first-chart')).rejects.toBeInstanceOf(kind);
  });

  it('CSV goes through the kit under the name without extension; a missing chart is refused', async () => {
    const entry = chart('ebidta-chart', {});
    await downloadChartCsv('ebidta-chart', 'EBIDTA-Άλφα, Α.Ε.');
    expect(entry.exportToCSV).toHaveBeenCalledWith({ fileName: 'EBIDTA-Άλφα, Α.Ε.', columnDelimiter: ',', lineDelimiter: '\n' });
    await expect(downloadChartCsv('first-chart', 'x')).rejects.toBeInstanceOf(MissingExportSource);
  });
});

describe('page elements and downloads', () => {
  it('an id with no element is refused before anything is painted', async () => {
    await expect(elementPicture('card-0', 'webp')).rejects.toBeInstanceOf(MissingExportSource);
  });

  it('a download is a link click with the name, and leaves no link behind', () => {
    const clicked: { href: string; download: string }[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download });
    });
    downloadAddress('data:image/png;base64,AAAA', 'Οφειλές-Άλφα.png');
    click.mockRestore();
    expect(clicked).toEqual([{ href: 'data:image/png;base64,AAAA', download: 'Οφειλές-Άλφα.png' }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
  });
});
