// The calendar's events: one per active target notification, and the feed's, in the kit's forms.
// The calendar kit reads dates as the global Temporal objects.
import 'temporal-polyfill/global';
import type { Target } from '@/data/targets';

/** An event as the view keeps it: dates as "YYYY-MM-DD" or "YYYY-MM-DD HH:mm". */
export interface CalendarEvent {
  id: string | number;
  title: string;
  start: string;
  end: string;
  description?: string;
  isNotification?: true;
  isAchieve?: boolean;
}

export type EventKind = 'achieve' | 'missed' | 'feed';

export function eventKind(event: Pick<CalendarEvent, 'isNotification' | 'isAchieve'>): EventKind {
  if (!event.isNotification) return 'feed';
  return event.isAchieve ? 'achieve' : 'missed';
}

export const KIND_VIEW: Record<EventKind, { icon: string; heading: string }> = {
  achieve: { icon: 'lucide:check', heading: 'Έναρξη ειδοποίησης επίτευξης' },
  missed: { icon: 'lucide:x', heading: 'Έναρξη ειδοποίησης αποτυχίας' },
  feed: { icon: 'lucide:calendar-cog', heading: 'Φορολογική υποχρέωση' },
};

/** The day from which each active notification may fire, in target and notification order. */
export function notificationEvents(targets: Pick<Target, 'notifications'>[]): CalendarEvent[] {
  const events: CalendarEvent[] = [];
  for (const target of targets) {
    for (const n of target.notifications ?? []) {
      if (n.is_active !== true) continue;
      const day = String(n.notify_from).slice(0, 10);
      events.push({
        id: n.id, title: n.title, start: day, end: day,
        description: String(n.message ?? '').replace(' δεν έχει επιτευχθεί', '').replace(' έχει επιτευχθεί', ''),
        isNotification: true, isAchieve: n.is_achieve,
      });
    }
  }
  return events;
}

/** The date part of an event date text. */
const dayOf = (text: string) => text.slice(0, 10);

/** The events that start on, end on or run over the day "YYYY-MM-DD". */
export function eventsOn(day: string, events: CalendarEvent[]): CalendarEvent[] {
  return events.filter((e) => dayOf(e.start) <= day && day <= dayOf(e.end || e.start));
}

/** A description without its markup, cut to 100 characters. */
export function shortDescription(description: string): string {
  const text = description.replace(/<[^>]*>/g, '');
  return `${text.slice(0, 100)}... `;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "05/03/2025" of a date text. */
export function dayText(text: string): string {
  const [y, m, d] = dayOf(text).split('-');
  return `${d}/${m}/${y}`;
}

/** The time line of a day-dialog row; a full-day event says so. */
export function timeText(event: Pick<CalendarEvent, 'start' | 'end'>): string {
  const time = (t: string) => t.slice(11, 16);
  if (event.start.length <= 10) return 'Ολοήμερο';
  return event.end && event.end.length > 10 ? `${time(event.start)} - ${time(event.end)}` : time(event.start);
}

type KitDate = Temporal.PlainDate | Temporal.ZonedDateTime;

/** A date text in the kit's date form (a plain date, or a time in the user's zone). */
export function toKitDate(text: string, zone = Temporal.Now.timeZoneId()): KitDate {
  if (text.length <= 10) return Temporal.PlainDate.from(text);
  return Temporal.PlainDateTime.from(text.replace(' ', 'T')).toZonedDateTime(zone);
}

/** A date of the kit back as a date text. */
export function fromKitDate(date: KitDate | string): string {
  if (typeof date === 'string') return date;
  if (date instanceof Temporal.PlainDate) return date.toString();
  const local = date.toPlainDateTime();
  return `${local.toPlainDate().toString()} ${pad(local.hour)}:${pad(local.minute)}`;
}
