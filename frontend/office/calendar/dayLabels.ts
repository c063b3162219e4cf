// Screen-reader labels of the date pop-up's days. The kit labels every day button with the date in
// focus; each day is given its own date instead, in the long Greek form ("Πέμπτη 17 Δεκεμβρίου 2026").
import type { PluginBase } from '@schedule-x/calendar';

const longDate = new Intl.DateTimeFormat('el-GR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });

/** The part of the kit's app object that the labels read. */
interface PickerApp {
  elements: { calendarWrapper?: HTMLElement };
  datePickerState: { datePickerDate: { value: Temporal.PlainDate } };
  timeUnitsImpl: { getMonthWithTrailingAndLeadingDays(year: number, month: number): { toPlainDate(): Temporal.PlainDate }[][] };
}

export function dayLabel(date: Temporal.PlainDate): string {
  return longDate.format(new Date(date.year, date.month - 1, date.day));
}

/** Labels the day buttons under `root` with the days of the month the pop-up shows. */
export function labelPickerDays(root: ParentNode, app: PickerApp): void {
  const buttons = [...root.querySelectorAll<HTMLElement>('.sx__date-picker__week .sx__date-picker__day')];
  if (buttons.length === 0) return;
  const shown = app.datePickerState.datePickerDate.value;
  const days = app.timeUnitsImpl.getMonthWithTrailingAndLeadingDays(shown.year, shown.month).flat().map((d) => d.toPlainDate());
  // Between the change of month and the grid's redraw the buttons still show the other month:
  // they are labelled on the redraw.
  if (days.length !== buttons.length || days.some((day, i) => String(day.day) !== buttons[i]!.textContent?.trim())) return;
  buttons.forEach((button, i) => {
    const label = dayLabel(days[i]!);
    if (button.getAttribute('aria-label') !== label) button.setAttribute('aria-label', label);
  });
}

/** The plug-in keeping the labels while the kit draws the pop-up. */
export function createDayLabelsPlugin(): PluginBase<'dayLabels'> {
  let observer: MutationObserver | undefined;
  return {
    name: 'dayLabels',
    onRender(app: PickerApp) {
      const root = app.elements.calendarWrapper;
      if (!root) return;
      observer?.disconnect();
      observer = new MutationObserver(() => labelPickerDays(root, app));
      observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['aria-label'] });
      labelPickerDays(root, app);
    },
    destroy() {
      observer?.disconnect();
      observer = undefined;
    },
  };
}
