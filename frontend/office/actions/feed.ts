// The activity feed's columns and how each kind of change is drawn.
import type { Action } from '@/shell/stores/actionStore';

export type FeedList = 'categoryActions' | 'targetActions' | 'customerActions';

export interface FeedColumn {
  list: FeedList;
  icon: string;
  heading: string;
  beamSize: number;
  empty: string;
}

const COLUMNS: FeedColumn[] = [
  { list: 'categoryActions', icon: 'tabler:bookmark-edit', heading: 'Ενέργειες Κατηγοριών', beamSize: 125, empty: 'Δεν υπάρχουν ενέργειες για τις κατηγορίες' },
  { list: 'targetActions', icon: 'fluent:target-edit-20-regular', heading: 'Ενέργειες Στόχων', beamSize: 120, empty: 'Δεν υπάρχουν ενέργειες για τους στόχους' },
  {
    list: 'customerActions', icon: 'fluent:people-edit-32-regular', heading: 'Ενέργειες Πελατών MyTabulexa', beamSize: 50,
    empty: 'Δεν υπάρχουν ενέργειες για τους πελάτες MyTabulexa',
  },
];

/** The columns shown: the portal customers' only for users who may see the client portal. */
export function feedColumns(seesPortal: boolean): FeedColumn[] {
  return seesPortal ? COLUMNS : COLUMNS.slice(0, 2);
}

export type BoxVariant = 'success-filled' | 'warning-filled' | 'destructive-filled' | 'info-filled';

export interface ActionStyle {
  variant: BoxVariant;
  colorFrom: string;
  colorTo: string;
}

const STYLES: Record<string, ActionStyle> = {
  created: { variant: 'success-filled', colorFrom: '#16a34a', colorTo: '#22c55e' },
  updated: { variant: 'warning-filled', colorFrom: '#d97706', colorTo: '#f59e0b' },
  deleted: { variant: 'destructive-filled', colorFrom: '#dc2626', colorTo: '#f87171' },
};
const OTHER: ActionStyle = { variant: 'info-filled', colorFrom: '#3b82f6', colorTo: '#60a5fa' };

export function actionStyle(action: unknown): ActionStyle {
  return (typeof action === 'string' && Object.hasOwn(STYLES, action) ? STYLES[action] : undefined) ?? OTHER;
}

/** The colour legend of the guide, in the order of the styles. */
export const LEGEND = [
  { color: '#16a34a', name: 'Πράσινο:', meaning: 'Νέα δημιουργία' },
  { color: '#d97706', name: 'Κίτρινο:', meaning: 'Ενημέρωση/Επεξεργασία' },
  { color: '#dc2626', name: 'Κόκκινο:', meaning: 'Διαγραφή' },
  { color: '#3b82f6', name: 'Μπλε:', meaning: 'Άλλες ενέργειες' },
];

/** Unread while `read_at` is null; an entry without the field counts as read, as the sidebar's counters do. */
export function isUnread(entry: Pick<Action, 'read_at'>): boolean {
  return entry.read_at === null;
}

/** A timestamp as a date and time of the default locale; a text that is no date is shown as it is. */
export function timestampText(value: unknown, locale = 'el-GR'): string {
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? String(value) : date.toLocaleString(locale);
}

/** How long the mark-all button stays busy after the call returned. */
export const MARK_BUSY_TAIL_MS = 500;
