// Which analysis period the overview's figures were shown for, per loaded set of figures.
import type { CustomerData, Period } from '@/data/customerStore';

const shownFor = new WeakMap<CustomerData, string>();

const periodKey = ({ start, end }: Period) => `${start.year}-${start.month}-${start.day}/${end.year}-${end.month}-${end.day}`;

export function recordShownPeriod(data: CustomerData | null | undefined, period: Period): void {
  if (data) shownFor.set(data, periodKey(period));
}

/** True when these figures were shown for another period than the one now in force. */
export function needsReload(data: CustomerData | null | undefined, period: Period): boolean {
  if (!data) return false;
  const shown = shownFor.get(data);
  return shown !== undefined && shown !== periodKey(period);
}
