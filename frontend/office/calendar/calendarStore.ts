// The office's calendar feed, fetched once and merged into one iCalendar text.
import { defineStore } from 'pinia';
import ICAL from 'ical.js';
import { computed, ref } from 'vue';
import { z } from 'zod';
import { apiCall, EXCEPTION_TITLE, REFUSAL_TITLE } from '@/shell/api';
import { useUserStore } from '@/shell/stores/user';
import { toast } from '@/shell/toast';

export interface FeedRecord {
  ics_data: string;
}

export const feedSchema = z.array(z.object({ ics_data: z.string() }).passthrough());

const LOAD_FAILED = 'Δεν είναι δυνατή η φόρτωση του ημερολογίου. Προσπαθήστε ξανά.';

const BEGIN = 'BEGIN:VCALENDAR';
const END = 'END:VCALENDAR';

/** One VCALENDAR holding every record's contents: each record's first markers go, the pieces join with a line feed. */
export function mergeCalendars(records: FeedRecord[]): string {
  const pieces = records.map((r) => String(r.ics_data ?? '').replace(BEGIN, '').replace(END, ''));
  return `${BEGIN}${pieces.join('\n')}${END}`;
}

/** True when the calendar kit can read the text: it parses, and each event has its dates (and its recurrence). */
export function isReadableCalendar(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  try {
    const calendar = new ICAL.Component(ICAL.parse(text));
    if (calendar.name !== 'vcalendar') return false;
    for (const component of calendar.getAllSubcomponents('vevent')) {
      const event = new ICAL.Event(component);
      event.startDate.toJSDate();
      event.endDate.toJSDate();
      if (event.isRecurring()) event.iterator().next();
    }
    return true;
  } catch {
    return false;
  }
}

export const UNREADABLE_TITLE = 'Ορισμένα γεγονότα δεν εμφανίζονται';
export const UNREADABLE_TEXT = 'Μία ή περισσότερες εγγραφές του ημερολογίου δεν ήταν δυνατό να διαβαστούν.';

export const useCalendarStore = defineStore('calendarStore', () => {
  const calendarData = ref<string | null>(null);
  const isCalendarLoaded = computed(() => calendarData.value !== null);

  /** True when the web service answered with a feed (an empty one included). */
  async function loadCalendar(): Promise<boolean> {
    const result = await apiCall('/api/calendar-events', { token: useUserStore().token, schema: feedSchema });
    if (result.kind !== 'success') {
      if (result.kind === 'exception') console.error(result.error);
      toast.error(result.kind === 'refusal' ? REFUSAL_TITLE : EXCEPTION_TITLE, { description: LOAD_FAILED });
      return false;
    }
    if (result.data.length === 0) return true;
    // A record the kit cannot read would keep the whole calendar from showing: it is left out.
    const readable = result.data.filter((r) => isReadableCalendar(r.ics_data));
    if (readable.length < result.data.length) toast.warning(UNREADABLE_TITLE, { description: UNREADABLE_TEXT });
    if (readable.length > 0) calendarData.value = mergeCalendars(readable);
    return true;
  }

  return { calendarData, isCalendarLoaded, loadCalendar };
});
