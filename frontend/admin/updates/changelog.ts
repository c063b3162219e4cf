// The release history as the web service pages it, and how one page is read and shown.
import { z } from 'zod';
import { apiCall, EXCEPTION_TITLE } from '@/shell/api';
import { invoke, transformCallback } from '@/shell/native';
import { toast } from '@/shell/toast';

export interface AppVersion {
  id: number | string;
  version: string;
  pub_date: string;
  /** The JSON text of `ReleaseNotes`. */
  notes: string;
}

export interface ReleaseNotes {
  title: string;
  description: string;
  items: string[];
}

export interface ChangelogPage {
  current_page: number;
  data: AppVersion[];
  per_page: number;
  total: number;
  last_page: number;
  next_page_url: string | null;
  prev_page_url: string | null;
}

export const changelogPageSchema = z.object({
  current_page: z.number(),
  data: z.array(z.object({
    id: z.union([z.number(), z.string()]),
    version: z.string(),
    pub_date: z.string(),
    notes: z.unknown().transform((notes) => (typeof notes === 'string' ? notes : JSON.stringify(notes ?? null))),
  }).passthrough()),
  per_page: z.number(),
  total: z.number(),
  last_page: z.number(),
  next_page_url: z.string().nullable().optional().default(null),
  prev_page_url: z.string().nullable().optional().default(null),
}).passthrough() as unknown as z.ZodType<ChangelogPage, z.ZodTypeDef, unknown>;

export type ShownVersion = AppVersion & { parsedNotes: ReleaseNotes };

export const CHANGELOG_FAILURE = 'Δεν είναι δυνατή η λήψη της καταγραφής των ενημερώσεων.';

export function emptyChangelogPage(): ChangelogPage {
  return { current_page: 1, data: [], per_page: 5, total: 0, last_page: 1, next_page_url: null, prev_page_url: null };
}

function fallbackNotes(): ReleaseNotes {
  return { title: 'Ενημέρωση', description: 'Περιγραφή δεν είναι διαθέσιμη', items: [] };
}

/** The release notes of an entry; notes that are not JSON give the fallback texts. */
export function parseNotes(notes: unknown): ReleaseNotes {
  let parsed: unknown;
  try {
    parsed = JSON.parse(String(notes));
  } catch (error) {
    console.error('Error parsing notes:', error);
    return fallbackNotes();
  }
  if (parsed === null || typeof parsed !== 'object') return fallbackNotes();
  const record = parsed as Record<string, unknown>;
  return {
    title: typeof record.title === 'string' ? record.title : '',
    description: typeof record.description === 'string' ? record.description : '',
    items: Array.isArray(record.items) ? record.items.map(String) : [],
  };
}

/** The page numbers shown: the current page with two neighbours each side, shifted at the ends. */
export function pageNumbers(current: number, last: number, shown = 5): number[] {
  const count = Math.min(shown, Math.max(last, 1));
  const start = Math.min(Math.max(current - Math.floor(shown / 2), 1), Math.max(last - count + 1, 1));
  return Array.from({ length: count }, (_, i) => start + i);
}

/** Page n of the history, or undefined (with the error toast) when it cannot be had. */
export async function fetchChangelog(page: number, token: string | null): Promise<ChangelogPage | undefined> {
  const result = await apiCall(`/api/app-versions/changelog?page=${page}`, { token, schema: changelogPageSchema });
  if (result.kind === 'success') return result.data;
  if (result.kind === 'exception') console.error('Error fetching changelog:', result.error);
  toast.error(EXCEPTION_TITLE, { description: CHANGELOG_FAILURE });
  return undefined;
}

interface UpdateRecord {
  rid: number;
  version: string;
}

/**
 * Installs what the updater's own check offers and restarts into it. Failures go to the
 * console only; the caller's busy state is cleared by its own `finally`.
 */
export async function installLatest(token: string | null): Promise<void> {
  try {
    const update = await invoke<UpdateRecord | null>('plugin:updater|check', { headers: [['Authorization', `Bearer ${token}`]] });
    if (!update) return;
    const onEvent = transformCallback(() => undefined);
    await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent });
    await invoke('plugin:process|restart');
  } catch (error) {
    console.error(error);
  }
}
