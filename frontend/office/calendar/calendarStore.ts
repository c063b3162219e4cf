// The office's calendar feed, fetched once and merged into one iCalendar text.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { apiHeaders, apiUrl, REFUSAL_TITLE, shellFetch } from '@/shell/api';
import { useUserStore } from '@/shell/stores/user';
import { toast } from '@/shell/toast';

export interface FeedRecord {
  ics_data: string;
}

const BEGIN = 'BEGIN:VCALENDAR';
const END = 'END:VCALENDAR';

/** One VCALENDAR holding every record's contents: each record's first markers go, the pieces join with a line feed. */
export function mergeCalendars(records: FeedRecord[]): string {
  const pieces = records.map((r) => String(r.ics_data ?? '').replace(BEGIN, '').replace(END, ''));
  return `${BEGIN}${pieces.join('\n')}${END}`;
}

export const useCalendarStore = defineStore('calendarStore', () => {
  const calendarData = ref<string | null>(null);
  const isCalendarLoaded = computed(() => calendarData.value !== null);

  async function loadCalendar(): Promise<void> {
    const response = await shellFetch(apiUrl('/api/calendar-events'), { method: 'GET', headers: apiHeaders(useUserStore().token) });
    if (!response.ok) {
      toast.error(REFUSAL_TITLE, { description: 'Δεν είναι δυνατή η φόρτωση του ημερολογίου. Προσπαθήστε ξανά.' });
      return;
    }
    const records = (await response.json()) as FeedRecord[];
    if (!Array.isArray(records) || records.length === 0) return;
    calendarData.value = mergeCalendars(records);
  }

  return { calendarData, isCalendarLoaded, loadCalendar };
});
