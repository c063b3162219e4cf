import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { monthWeeks, periodText, pickDay, shiftMonth, WEEKDAY_HEADINGS, type Day } from './calendar';
import PeriodPicker from './PeriodPicker.vue';

const d = (year: number, month: number, day: number): Day => ({ year, month, day });

describe('month grids', () => {
  it.each([
    // February 2026 starts on a Sunday and fills four weeks exactly
    ['a month starting on Sunday', d(2026, 2, 1), 4, d(2026, 2, 1), d(2026, 2, 28)],
    // March 2026 starts on a Sunday, ends on a Tuesday
    ['a month ending mid-week', d(2026, 3, 1), 5, d(2026, 3, 1), d(2026, 4, 4)],
    // January 2026 starts on a Thursday
    ['a month starting mid-week, with the days before it', d(2026, 1, 1), 5, d(2025, 12, 28), d(2026, 1, 31)],
    ['a leap February', d(2024, 2, 1), 5, d(2024, 1, 28), d(2024, 3, 2)],
  ])('%s', (_name, month, weeks, first, last) => {
    const grid = monthWeeks(month);
    expect([grid.length, grid[0][0].date, grid.at(-1)!.at(-1)!.date]).toEqual([weeks, first, last]);
    expect(grid.flat().filter((c) => c.inMonth).length).toBe(new Date(month.year, month.month, 0).getDate());
  });

  it('weeks start on Sunday, months move across years', () => {
    expect(WEEKDAY_HEADINGS).toEqual(['Κ', 'Δ', 'Τ', 'Τ', 'Π', 'Π', 'Σ']);
    expect([shiftMonth(d(2026, 1, 31), -1), shiftMonth(d(2025, 12, 15), 1)]).toEqual([d(2025, 12, 1), d(2026, 1, 1)]);
  });
});

describe('picking a range', () => {
  const inForce = { start: d(2026, 1, 1), end: d(2026, 3, 1) };
  it.each([
    ['forward', d(2026, 2, 3), d(2026, 2, 10), { start: d(2026, 2, 3), end: d(2026, 2, 10) }],
    ['backward: the earlier day is the start', d(2026, 2, 10), d(2026, 2, 3), { start: d(2026, 2, 3), end: d(2026, 2, 10) }],
    ['one day', d(2026, 2, 3), d(2026, 2, 3), { start: d(2026, 2, 3), end: d(2026, 2, 3) }],
  ])('%s', (_name, first, second, expected) => {
    const afterFirst = pickDay({ range: inForce, anchor: null }, first);
    expect([afterFirst.completed, afterFirst.selection.range]).toEqual([undefined, inForce]);
    const afterSecond = pickDay(afterFirst.selection, second);
    expect([afterSecond.completed, afterSecond.selection]).toEqual([expected, { range: expected, anchor: null }]);
  });

  it.each([
    ['both days', { start: d(2026, 1, 1), end: d(2026, 6, 15) }, '1 Ιαν 2026 - 15 Ιουν 2026'],
    ['the start alone', { start: d(2026, 1, 1) }, '1 Ιαν 2026'],
    ['nothing', null, 'Επιλογή ημερομηνίας'],
  ])('button text: %s', (_name, range, expected) => {
    expect(periodText(range)).toBe(expected);
  });
});

describe('the period picker', () => {
  const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
  const settle = async () => { await flushPromises(); await nextTick(); await new Promise((r) => setTimeout(r, 0)); await flushPromises(); };
  let wrapper: VueWrapper;
  let changes: unknown[];
  const q = (s: string) => document.querySelector<HTMLElement>(s);
  const headings = () => [...document.querySelectorAll('[data-slot=month-heading]')].map((e) => e.textContent?.trim());

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 5, 15, 12, 0));
    changes = [];
    wrapper = mount(PeriodPicker, {
      props: { period: { start: d(2026, 2, 1), end: d(2026, 4, 30) }, onChange: (p: unknown) => changes.push(p) },
      attachTo: document.body,
      global: { components: { Icon } },
    });
    // on the trigger itself: with the clock stopped, the framework drops a click bubbling up from the button
    q('[data-slot=popover-trigger]')!.click();
    await settle();
  });
  afterEach(() => {
    wrapper.unmount();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('opens on the picked months, placed at its button, and each grid moves on its own', async () => {
    expect(headings()).toEqual(['Φεβρουάριος 2026', 'Απρίλιος 2026']);
    // a popover that found no anchor stays parked out of sight
    expect(q('[data-slot=period-calendar]')!.parentElement!.style.transform).not.toContain('-200%');
    q('[data-month-next=left]')!.click();
    await settle();
    q('[data-month-prev=right]')!.click();
    q('[data-month-prev=right]')!.click();
    await settle();
    expect(headings()).toEqual(['Μάρτιος 2026', 'Φεβρουάριος 2026']);
  });

  it('days before this year and after today cannot be picked', async () => {
    q('[data-month-prev=left]')!.click();
    await settle();
    q('[data-month-next=right]')!.click();
    q('[data-month-next=right]')!.click();
    await settle();
    const day = (key: string) => q(`[data-grid] [data-day="${key}"]`) as HTMLButtonElement;
    expect([day('2026-01-01').disabled, day('2026-06-15').disabled, day('2026-06-16').disabled]).toEqual([false, false, true]);
    day('2026-06-16').click();
    await settle();
    expect(q('[data-slot=period-button]')!.textContent).toContain('1 Φεβ 2026 - 30 Απρ 2026');
    // 31 December of last year shows in January's first week, refused too
    expect((q('[data-grid=left] [data-day="2025-12-31"]') as HTMLButtonElement).disabled).toBe(true);
  });

  it('the second day completes the range; Escape in between keeps the range in force', async () => {
    q('[data-grid=left] [data-day="2026-02-10"]')!.click();
    await settle();
    expect(q('[data-slot=period-button]')!.textContent?.trim()).toBe('10 Φεβ 2026');
    document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settle();
    expect([q('[data-slot=period-button]')!.textContent?.trim(), changes]).toEqual(['1 Φεβ 2026 - 30 Απρ 2026', []]);

    q('[data-grid=right] [data-day="2026-04-20"]')!.click();
    q('[data-grid=left] [data-day="2026-02-05"]')!.click();
    await settle();
    expect(changes).toEqual([{ start: d(2026, 2, 5), end: d(2026, 4, 20) }]);
    expect(q('[data-slot=period-button]')!.textContent?.trim()).toBe('5 Φεβ 2026 - 20 Απρ 2026');
  });

  it('"Επαναφορά περιόδου" gives this year to today and moves both grids', async () => {
    q('[data-slot=period-reset]')!.click();
    await settle();
    expect(changes).toEqual([{ start: d(2026, 1, 1), end: d(2026, 6, 15) }]);
    expect(headings()).toEqual(['Ιανουάριος 2026', 'Ιούνιος 2026']);
  });
});
