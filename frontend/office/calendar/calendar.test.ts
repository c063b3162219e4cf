import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { useUserStore, type User } from '@/shell/stores/user';
import type { Target, TargetNotification } from '@/data/targets';
import type { RunningService } from '../../../devtools/service/server';
import { CALENDAR_KEY } from '../../../devtools/service/routes/calendar';
import { isReadableCalendar, mergeCalendars, useCalendarStore } from './calendarStore';
import { keepNominativeMonths, nominativeMonths } from './monthNames';
import { dayText, eventsOn, notificationEvents, shortDescription, timeText, type CalendarEvent } from './events';
import { createCalendarKit, fromKitEvent, GREEK, toKitEvent } from './kit';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

let service: RunningService;
beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, name: 'Μαρία', permission_names: [] } as unknown as User });
});

const vcal = (body: string) => `BEGIN:VCALENDAR\nVERSION:2.0\n${body}\nEND:VCALENDAR`;
const count = (text: string, part: string) => text.split(part).length - 1;

describe('merging the feed', () => {
  it('two whole calendars give one, each marker once', () => {
    const merged = mergeCalendars([{ ics_data: vcal('BEGIN:VEVENT\nSUMMARY:ΦΠΑ\nEND:VEVENT') }, { ics_data: vcal('BEGIN:VEVENT\nSUMMARY:ΕΝΦΙΑ\nEND:VEVENT') }]);
    expect(merged.startsWith('BEGIN:VCALENDAR')).toBe(true);
    expect(merged.endsWith('END:VCALENDAR')).toBe(true);
    expect([count(merged, 'BEGIN:VCALENDAR'), count(merged, 'END:VCALENDAR'), count(merged, 'VERSION:2.0')]).toEqual([1, 1, 2]);
  });

  it('a second calendar inside one record keeps its markers', () => {
    const merged = mergeCalendars([{ ics_data: `${vcal('A')}\n${vcal('B')}` }]);
    expect([count(merged, 'BEGIN:VCALENDAR'), count(merged, 'END:VCALENDAR')]).toEqual([2, 2]);
  });
});

describe('the feed store', () => {
  it.each([
    ['a refused reply keeps nothing and says so', 'token-nobody', undefined, null, 1],
    ['an empty feed keeps nothing, without a notice', 'token-maria', [], null, 0],
    ['a feed is merged and kept', 'token-maria', [{ ics_data: vcal('X:1') }], 'BEGIN:VCALENDAR\nVERSION:2.0\nX:1\nEND:VCALENDAR', 0],
  ])('%s', async (_name, token, records, data, toasts) => {
    if (records) service.state.collections.set(CALENDAR_KEY, records);
    useUserStore().token = token;
    const store = useCalendarStore();
    await store.loadCalendar();
    expect(store.calendarData).toBe(data);
    expect(store.isCalendarLoaded).toBe(data !== null);
    expect(shown.error.mock.calls).toEqual(toasts ? [['Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η φόρτωση του ημερολογίου. Προσπαθήστε ξανά.' }]] : []);
  });
});

describe('an unreadable feed record', () => {
  const event = (uid: string, start: string) => vcal(`BEGIN:VEVENT\nUID:${uid}\nDTSTART;VALUE=DATE:${start}\nSUMMARY:${uid}\nEND:VEVENT`);

  it.each([
    ['a text that is no calendar', 'this is not a calendar'],
    ['a broken line', vcal('BEGIN:VEVENT\nSUMMARY ΦΠΑ\nEND:VEVENT')],
    ['an event without its start', vcal('BEGIN:VEVENT\nUID:x\nSUMMARY:ΦΠΑ\nEND:VEVENT')],
    ['a broken recurrence', vcal('BEGIN:VEVENT\nUID:r\nDTSTART;VALUE=DATE:20261201\nRRULE:FREQ=SOMETIMES\nEND:VEVENT')],
  ])('(%s) is left out, once said, and the rest is kept', async (_name, broken) => {
    service.state.collections.set(CALENDAR_KEY, [{ ics_data: event('vat', '20261220') }, { ics_data: broken }, { ics_data: event('enfia', '20261230') }]);
    const store = useCalendarStore();
    await store.loadCalendar();
    expect(store.calendarData).toBe(mergeCalendars([{ ics_data: event('vat', '20261220') }, { ics_data: event('enfia', '20261230') }]));
    expect(isReadableCalendar(store.calendarData)).toBe(true);
    expect(shown.warning.mock.calls).toEqual([['Ορισμένα γεγονότα δεν εμφανίζονται', { description: 'Μία ή περισσότερες εγγραφές του ημερολογίου δεν ήταν δυνατό να διαβαστούν.' }]]);
  });

  it('all of them unreadable: nothing kept, said once', async () => {
    service.state.collections.set(CALENDAR_KEY, [{ ics_data: 'x' }, { ics_data: 'y' }]);
    const store = useCalendarStore();
    await store.loadCalendar();
    expect([store.calendarData, shown.warning.mock.calls.length]).toEqual([null, 1]);
  });
});

describe('month headings', () => {
  it.each([
    ['Δεκεμβρίου 2026', 'Δεκέμβριος 2026'],
    ['Μαΐου 2027', 'Μάιος 2027'],
    ['Ιανουαρίου - Φεβρουαρίου 2026', 'Ιανουάριος - Φεβρουάριος 2026'],
    ['Σήμερα', 'Σήμερα'],
  ])('%s reads %s', (text, expected) => {
    expect(nominativeMonths(text)).toBe(expected);
  });

  it('a heading the kit redraws stays in the nominative, in the kit\'s own text node', async () => {
    document.body.innerHTML = '<div id="cal"><span class="sx__range-heading">Δεκεμβρίου 2026</span></div>';
    const root = document.getElementById('cal')!;
    const stop = keepNominativeMonths(root);
    const text = root.querySelector('.sx__range-heading')!.firstChild as Text;
    expect(text.data).toBe('Δεκέμβριος 2026');
    text.data = 'Ιανουαρίου 2027';
    await new Promise((r) => setTimeout(r, 0));
    expect(root.querySelector('.sx__range-heading')!.firstChild).toBe(text);
    expect(text.data).toBe('Ιανουάριος 2027');
    stop();
  });

  it('the kit\'s texts that its Greek table lacked are Greek', () => {
    expect(GREEK).toMatchObject({
      '+ 1 event': '+ 1 γεγονός', '+ {{n}} events': '+ {{n}} γεγονότα', 'Previous month': 'Προηγούμενος μήνας',
      'Next month': 'Επόμενος μήνας', 'Choose Date': 'Επιλογή ημερομηνίας',
    });
  });
});

describe('the date pop-up\'s days', () => {
  const labels = (root: HTMLElement) => [...root.querySelectorAll('.sx__date-picker__day')].map((b) => b.getAttribute('aria-label'));
  // the kit draws the month's grid in an effect after the change
  const monthDrawn = (root: HTMLElement, first: string) => vi.waitFor(() => {
    const shown = [...root.querySelectorAll('.sx__date-picker__day')].map((b) => b.textContent?.trim());
    if (shown[0] !== first) throw new Error(`the grid starts at ${shown[0]}`);
  }, { timeout: 5_000, interval: 20 });

  it('each day is labelled with its own date, after a change of month and of the day in focus', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 17, 10));
    const root = document.createElement('div');
    document.body.appendChild(root);
    const kit = createCalendarKit(null, () => [], () => {});
    try {
      kit.app.render(root);
      await vi.waitFor(() => { if (!root.querySelector('.sx__date-input-chevron-wrapper')) throw new Error('no date input'); });
      (root.querySelector('.sx__date-input-chevron-wrapper') as HTMLElement).click();
      await monthDrawn(root, '30');
      const december = labels(root);
      expect(december).toHaveLength(35);
      expect(new Set(december).size).toBe(35);
      expect([december[0], december[1], december[17], december[34]]).toEqual([
        'Δευτέρα 30 Νοεμβρίου 2026', 'Τρίτη 1 Δεκεμβρίου 2026', 'Πέμπτη 17 Δεκεμβρίου 2026', 'Κυριακή 3 Ιανουαρίου 2027',
      ]);

      root.querySelectorAll<HTMLElement>('.sx__date-picker__month-view-header .sx__chevron-wrapper')[1]!
        .dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      await monthDrawn(root, '28');
      await new Promise((r) => setTimeout(r, 0));
      const january = labels(root);
      expect([january[0], january[4], january[34]]).toEqual([
        'Δευτέρα 28 Δεκεμβρίου 2026', 'Παρασκευή 1 Ιανουαρίου 2027', 'Κυριακή 31 Ιανουαρίου 2027',
      ]);

      // moving the focus makes the kit write its labels again
      (root.querySelector('.sx__date-picker__day[data-focus=true]') as HTMLElement)
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
      await vi.waitFor(() => { if (root.querySelector('.sx__date-picker__day[data-focus=true]')?.textContent?.trim() !== '2') throw new Error('focus not moved'); });
      await new Promise((r) => setTimeout(r, 0));
      expect(labels(root)).toEqual(january);
    } finally {
      kit.app.destroy();
      root.remove();
      vi.useRealTimers();
    }
  });
});

describe('calendar events', () => {
  const note = (id: number, active: boolean, achieve: boolean, message: string, notify_from = '2026-12-20'): TargetNotification => ({
    id, target_id: 1, title: `Τ${id}`, message, is_achieve: achieve, is_active: active, notify_from,
  });

  it('one full-day event per active notification, on its day, without the outcome words', () => {
    const targets = [
      { notifications: [note(1, true, false, 'Ο στόχος <b>Α</b> δεν έχει επιτευχθεί. Τρέχουσα τιμή 5'), note(2, false, true, 'x')] },
      { notifications: [] },
      { notifications: [note(3, true, true, 'Ο στόχος Β έχει επιτευχθεί', '2027-01-05T00:00:00Z')] },
    ] as unknown as Target[];
    expect(notificationEvents(targets)).toEqual([
      { id: 1, title: 'Τ1', start: '2026-12-20', end: '2026-12-20', description: 'Ο στόχος <b>Α</b>. Τρέχουσα τιμή 5', isNotification: true, isAchieve: false },
      { id: 3, title: 'Τ3', start: '2027-01-05', end: '2027-01-05', description: 'Ο στόχος Β', isNotification: true, isAchieve: true },
    ]);
  });

  it('a day lists the events that start, end or run over it; texts are cut and dated', () => {
    const events: CalendarEvent[] = [
      { id: 'a', title: 'τριήμερο', start: '2026-03-04 09:00', end: '2026-03-06 17:00' },
      { id: 'b', title: 'μία μέρα', start: '2026-03-05', end: '2026-03-05' },
      { id: 'c', title: 'άλλη', start: '2026-03-07', end: '2026-03-07' },
    ];
    expect(['2026-03-04', '2026-03-05', '2026-03-06', '2026-03-07'].map((d) => eventsOn(d, events).map((e) => e.id).join())).toEqual(['a', 'a,b', 'a', 'c']);
    expect(shortDescription(`<p>${'α'.repeat(120)}</p>`)).toBe(`${'α'.repeat(100)}... `);
    expect([dayText('2025-03-05'), timeText(events[0]), timeText(events[1])]).toEqual(['05/03/2025', '09:00 - 17:00', 'Ολοήμερο']);
  });

  it('events keep their dates through the kit\'s forms', () => {
    const timed: CalendarEvent = { id: 'x', title: 't', start: '2026-03-04 09:05', end: '2026-03-04 10:00' };
    const day: CalendarEvent = { id: 1, title: 'n', start: '2026-03-05', end: '2026-03-05', isNotification: true, isAchieve: true, description: 'd' };
    expect([fromKitEvent(toKitEvent(timed)), fromKitEvent(toKitEvent(day))]).toEqual([{ ...timed, description: undefined }, day]);
    expect(toKitEvent(day).calendarId).toBe('achieve');
  });
});
