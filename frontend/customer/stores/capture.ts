// Pictures and data of page elements and charts for the export list and the one-off downloads:
// elements through modern-screenshot, charts through the chart kit's own export.
import { domToPng, domToWebp } from 'modern-screenshot';

export interface Picture {
  data: string;
  width: number;
  height: number;
}

interface ChartExports {
  dataURI(options?: { scale?: number }): Promise<{ imgURI: string } | { blob: Blob }>;
  exportToCSV(options?: { fileName?: string; columnDelimiter?: string; lineDelimiter?: string }): void;
}

export class MissingExportSource extends Error {
  constructor(kind: 'element' | 'chart', id: string) {
    super(`no ${kind} "${id}" on the page`);
    this.name = 'MissingExportSource';
  }
}

async function chartById(id: string): Promise<ChartExports> {
  // The same module instance as the chart component's, so its registry of drawn charts.
  const { default: ApexCharts } = await import('apexcharts');
  const chart = ApexCharts.getChartByID(id) as unknown as ChartExports | undefined;
  if (!chart) throw new MissingExportSource('chart', id);
  return chart;
}

function elementById(id: string): HTMLElement {
  const element = document.getElementById(id);
  if (!element) throw new MissingExportSource('element', id);
  return element;
}

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('the picture could not be read'));
    reader.readAsDataURL(blob);
  });
}

/** The chart kit's PNG of a drawn chart at its displayed size, on the chart's background. */
export async function chartPicture(id: string): Promise<string> {
  const chart = await chartById(id);
  const reply = await chart.dataURI({ scale: 1 });
  const data = 'blob' in reply ? await blobToDataUrl(reply.blob) : reply.imgURI;
  // The kit answers an empty address when it could not paint the picture.
  if (!data) throw new Error(`the chart "${id}" could not be painted`);
  return data;
}

const SCROLLER_MARK = 'data-capture-scroller';

/**
 * Marks the element and its descendants that scroll (overflow auto or scroll), so that their
 * copies in the picture show all of their content, as the screen does, with no scroll bar.
 * Returns the function that takes the marks away again.
 */
function markScrollers(root: HTMLElement): () => void {
  const marked: Element[] = [];
  for (const element of [root, ...root.querySelectorAll('*')]) {
    const style = getComputedStyle(element);
    if ([style.overflowX, style.overflowY].some((value) => value === 'auto' || value === 'scroll')) {
      element.setAttribute(SCROLLER_MARK, '');
      marked.push(element);
    }
  }
  return () => { for (const element of marked) element.removeAttribute(SCROLLER_MARK); };
}

/** Marks controls that belong to the screen only (buttons of a card): pictures leave their place empty. */
export const CAPTURE_OMIT_MARK = 'data-capture-omit';

/**
 * Lays a copy out as the page does: scrollers show all of their content, tables size to theirs;
 * screen-only controls are left out, their room kept.
 */
function showOverflow(cloned: Node): void {
  if (!(cloned instanceof HTMLElement)) return;
  if (cloned.hasAttribute(CAPTURE_OMIT_MARK)) cloned.style.setProperty('opacity', '0', 'important');
  // A table's copied height holds its caption, which the copy's layout then adds again: the
  // rows would grow by the caption's height and push it out of the picture.
  if (cloned.tagName === 'TABLE') cloned.style.setProperty('height', 'auto', 'important');
  if (!cloned.hasAttribute(SCROLLER_MARK)) return;
  cloned.removeAttribute(SCROLLER_MARK);
  cloned.style.setProperty('overflow', 'visible', 'important');
}

/** A page element as a WebP on white (for the list) or as a PNG left transparent (for downloads). */
export async function elementPicture(id: string, kind: 'webp' | 'png'): Promise<string> {
  const element = elementById(id);
  // The whole content, also where it reaches past the element's box.
  const box = element.getBoundingClientRect();
  const size = { width: Math.ceil(Math.max(box.width, element.scrollWidth)), height: Math.ceil(Math.max(box.height, element.scrollHeight)) };
  const unmark = markScrollers(element);
  try {
    const common = { scale: 1, ...size, onCloneEachNode: showOverflow };
    const data = kind === 'webp'
      ? await domToWebp(element, { ...common, quality: 1, backgroundColor: '#ffffff' })
      : await domToPng(element, { ...common, backgroundColor: null });
    if (!data.startsWith('data:image/')) throw new Error(`the element "${id}" could not be painted`);
    return data;
  } finally {
    unmark();
  }
}

/** The natural size of a picture, once decoded. */
export function pictureSize(data: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      if (image.naturalWidth > 0 && image.naturalHeight > 0) resolve({ width: image.naturalWidth, height: image.naturalHeight });
      else reject(new Error('the picture has no size'));
    };
    image.onerror = () => reject(new Error('the picture could not be decoded'));
    image.src = data;
  });
}

/** Hands an address to the web view's download under the given file name. */
export function downloadAddress(address: string, fileName: string): void {
  const link = document.createElement('a');
  link.href = address;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
  }
}

/** The chart kit's CSV of a chart's series ("category" and the series names, one line a category). */
export async function downloadChartCsv(id: string, fileName: string): Promise<void> {
  const chart = await chartById(id);
  // The kit appends ".csv" and starts the download itself.
  chart.exportToCSV({ fileName, columnDelimiter: ',', lineDelimiter: '\n' });
}
