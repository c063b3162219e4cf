// The counting of a number ticker: its easing curves and the number shown at a moment.
export type Easing = (t: number) => number;

export const easings: Record<string, Easing> = {
  linear: (t) => t,
  easeOutCubic: (t) => 1 - (1 - t) ** 3,
  easeInOutCubic: (t) => (t < 0.5 ? 4 * t ** 3 : 1 - (-2 * t + 2) ** 3 / 2),
};

/** The number shown `elapsed` ms into a count from `from` to `to` lasting `duration` ms. */
export function tickAt(from: number, to: number, elapsed: number, duration: number, easing: Easing = easings.easeOutCubic): number {
  if (duration <= 0 || elapsed >= duration) return to;
  const t = Math.max(0, elapsed) / duration;
  return from + (to - from) * easing(t);
}

/** A number in the Greek locale with exactly `decimals` decimals. */
export function tickerText(value: number, decimals: number): string {
  const places = Math.max(0, Math.min(20, Math.trunc(decimals)));
  return new Intl.NumberFormat('el-GR', { minimumFractionDigits: places, maximumFractionDigits: places }).format(value);
}
