// Texts of the portal pages: dates, elapsed time, counts, and the wizard's company search.

function asDate(value: unknown): Date | undefined {
  if (typeof value !== 'string' || value === '') return undefined;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

/** Weekday and month written out, day and year in digits, no time ("" for no date). */
export function longGreekDate(value: unknown): string {
  const date = asDate(value);
  return date ? date.toLocaleDateString('el-GR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }) : '';
}

/** Day and year in digits, month abbreviated, hour and minute in two digits ("" for no date). */
export function fullDateTime(value: unknown): string {
  const date = asDate(value);
  return date
    ? date.toLocaleString('el-GR', { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' })
    : '';
}

/** How long ago `value` was, in whole hours under a day, whole days under a week, else the full date. */
export function relativeTime(value: unknown, now: Date = new Date()): string {
  const date = asDate(value);
  if (!date) return '';
  const hours = Math.floor((now.getTime() - date.getTime()) / 3_600_000);
  const days = Math.floor(hours / 24);
  if (hours < 1) return 'Πριν από λίγο';
  if (hours < 24) return `Πριν από ${hours} ${hours === 1 ? 'ώρα' : 'ώρες'}`;
  if (days < 7) return `Πριν από ${days} ${days === 1 ? 'μέρα' : 'μέρες'}`;
  return fullDateTime(value);
}

/** "1 αίτημα", "0 αιτήματα", "3 αιτήματα". */
export function requestCount(count: number): string {
  return `${count} ${count === 1 ? 'αίτημα' : 'αιτήματα'}`;
}

/** Lower case without accents (and without any other combining mark). */
export function foldText(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** The wizard's search: the company's name and address contain the text, case and accents ignored. */
export function matchesClient(client: { CMPNAME?: string; EMAIL?: string }, term: string): boolean {
  const needle = foldText(term.trim());
  if (needle === '') return true;
  return foldText(`${client.CMPNAME ?? ''} ${client.EMAIL ?? ''}`).includes(needle);
}
