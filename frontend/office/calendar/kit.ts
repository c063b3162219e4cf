// The calendar kit's set-up: the month grid in Greek, the event pop-up, the events service, the feed
// and the date pop-up's day labels.
import { createCalendar, createViewMonthGrid, type CalendarApp, type CalendarEventExternal } from '@schedule-x/calendar';
import { createEventModalPlugin } from '@schedule-x/event-modal';
import { createEventsServicePlugin } from '@schedule-x/events-service';
import { createIcalendarPlugin } from '@schedule-x/ical';
import { createDayLabelsPlugin } from './dayLabels';
import { eventKind, fromKitDate, toKitDate, type CalendarEvent } from './events';

export const GREEK = {
  Today: 'Σήμερα',
  Month: 'Μήνας',
  Week: 'Εβδομάδα',
  Day: 'Ημέρα',
  Date: 'Ημερομηνία',
  'Select View': 'Επιλογή Προβολής',
  events: 'γεγονότα',
  event: 'γεγονός',
  'No events': 'Δεν υπάρχουν γεγονότα',
  'Next period': 'Επόμενη περίοδος',
  'Previous period': 'Προηγούμενη περίοδος',
  to: 'έως',
  'Full day- and multiple day events': 'Ολοήμερες και πολυήμερες γεγονότα',
  'Link to {{n}} more events on {{date}}': 'Σύνδεσμος σε {{n}} περισσότερα γεγονότα στις {{date}}',
  'Link to 1 more event on {{date}}': 'Σύνδεσμος σε 1 ακόμη γεγονός στις {{date}}',
  CW: 'Εβδομάδα {{week}}',
  '+ 1 event': '+ 1 γεγονός',
  '+ {{n}} events': '+ {{n}} γεγονότα',
  'Previous month': 'Προηγούμενος μήνας',
  'Next month': 'Επόμενος μήνας',
  'Choose Date': 'Επιλογή ημερομηνίας',
};

const colours = (main: string, container: string, onContainer: string) => ({
  lightColors: { main, container, onContainer },
  darkColors: { main, container: onContainer, onContainer: container },
});

/** One colour per kind: green for reached, red for missed, the primary colour for the feed. */
const CALENDARS = {
  achieve: { colorName: 'achieve', ...colours('#16a34a', '#dcfce7', '#14532d') },
  missed: { colorName: 'missed', ...colours('#dc2626', '#fee2e2', '#7f1d1d') },
  feed: { colorName: 'feed', ...colours('var(--primary)', 'var(--muted)', 'var(--foreground)') },
};

type KitEvent = CalendarEventExternal & Partial<Pick<CalendarEvent, 'isNotification' | 'isAchieve'>>;

export function toKitEvent(event: CalendarEvent): KitEvent {
  return { ...event, calendarId: eventKind(event), start: toKitDate(event.start), end: toKitDate(event.end || event.start) } as KitEvent;
}

export function fromKitEvent(event: KitEvent): CalendarEvent {
  const shown: CalendarEvent = {
    id: event.id, title: event.title ?? '', start: fromKitDate(event.start as never), end: fromKitDate(event.end as never),
    description: event.description,
  };
  if (event.isNotification) {
    shown.isNotification = true;
    shown.isAchieve = event.isAchieve;
  }
  return shown;
}

export interface CalendarKit {
  app: CalendarApp;
  /** The events now in the calendar, in the view's form. */
  events(): CalendarEvent[];
}

/**
 * The calendar over the merged feed (none: notification events alone). On opening and on
 * every change of the visible month its list becomes the notification events, built afresh,
 * followed by the feed's events of that month.
 */
export function createCalendarKit(feed: string | null, notifications: () => CalendarEvent[], onClickPlusEvents: (day: string) => void): CalendarKit {
  const eventsService = createEventsServicePlugin();
  const ical = feed === null ? undefined : createIcalendarPlugin({ data: feed });
  const plugins = [createEventModalPlugin(), eventsService, createDayLabelsPlugin(), ...(ical ? [ical] : [])];

  function feedEvents(range: { start: Temporal.ZonedDateTime; end: Temporal.ZonedDateTime }): KitEvent[] {
    if (!ical) return [];
    try {
      // the plug-in puts the feed's events of the range in the calendar's list
      ical.between(range.start, range.end);
      return (eventsService.getAll() as KitEvent[]).map((e) => ({ ...e, calendarId: 'feed' }));
    } catch (error) {
      // a feed the plug-in cannot read leaves the notification events alone
      console.error(error);
      return [];
    }
  }

  const app = createCalendar({
    views: [createViewMonthGrid()],
    locale: 'el-GR',
    translations: { elGR: GREEK },
    calendars: CALENDARS,
    events: [],
    callbacks: {
      fetchEvents: async (range) => [...notifications().map(toKitEvent), ...feedEvents(range)],
      onClickPlusEvents: (date: Temporal.PlainDate) => onClickPlusEvents(date.toString()),
    },
  }, plugins);

  return { app, events: () => (eventsService.getAll() as KitEvent[]).map(fromKitEvent) };
}
