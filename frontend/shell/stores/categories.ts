// The office's customer categories, kept by the web service; every change is told to the other windows.
import { defineStore } from 'pinia';
import { ref, toRaw } from 'vue';
import { z } from 'zod';
import { anyReply, apiCall, EXCEPTION_TITLE, failedOutcome, REFUSAL_TITLE, type ApiResult, type ErrorReply, type LoadOutcome } from '../api';
import { runSqlQuery } from '../bridge';
import { CATEGORIES_UPDATED, emitEvent } from '../events';
import { toast } from '../toast';
import { lentService } from './lentServices';
import { useUserStore } from './user';

export type CategoryCustomer = number | { CMPCODE: number | string; [field: string]: unknown };

export interface Category {
  id: number;
  office_id: number;
  name: string;
  color: string;
  description: string | null;
  show_in_dashboard: boolean;
  customers: CategoryCustomer[];
}

export interface CategoryFields {
  name: string;
  color: string;
  description: string | null;
  show_in_dashboard: boolean;
  customers: CategoryCustomer[];
}

export interface CategoryCustomerRow {
  CMPCODE: number;
  CMPNAME: string;
  LASTLOGON: string | null;
}

export interface DashboardCategory extends Omit<Category, 'customers'> {
  customers: CategoryCustomerRow[];
}

/** The customer code of a category entry: the entry itself or its CMPCODE. */
export function entryCode(entry: CategoryCustomer): number | string {
  return typeof entry === 'object' && entry !== null ? entry.CMPCODE : entry;
}

/** A code given as a number or as text with leading digits; NaN when it has none. */
function codeNumber(code: number | string): number {
  return typeof code === 'number' ? code : Number.parseInt(String(code), 10);
}

const customerEntrySchema = z.union([
  z.number(),
  z.string(),
  z.object({ CMPCODE: z.union([z.number(), z.string()]) }).passthrough(),
]);

export const categorySchema = z.object({
  id: z.number(),
  office_id: z.number().optional(),
  name: z.string(),
  color: z.string(),
  description: z.string().nullable().optional(),
  show_in_dashboard: z.union([z.boolean(), z.number()]).optional(),
  customers: z.array(customerEntrySchema).optional(),
}).passthrough() as unknown as z.ZodType<Category, z.ZodTypeDef, unknown>;

export const categoryListSchema = z.array(categorySchema);

const LOAD_FAILED = 'Δεν είναι δυνατή η φόρτωση των κατηγοριών. Προσπαθήστε ξανά.';

export const useCategoriesStore = defineStore('categories', () => {
  const categories = ref<Category[]>([]);
  const isCategoriesLoaded = ref(false);

  const token = () => useUserStore().token;
  const announce = () => emitEvent(CATEGORIES_UPDATED, structuredClone(toRaw(categories.value).map((c) => toRaw(c))));

  function send<T>(method: string, path: string, schema: z.ZodType<T, z.ZodTypeDef, unknown>, body?: unknown): Promise<ApiResult<T>> {
    return apiCall(path, { method, token: token(), body, contentType: body !== undefined, schema });
  }

  /** Never rejects; tells how the load ended. */
  async function loadCategories(): Promise<LoadOutcome> {
    const result = await send('GET', '/api/categories', categoryListSchema);
    if (result.kind === 'success') {
      categories.value = result.data;
      isCategoriesLoaded.value = true;
      return 'loaded';
    }
    if (result.kind === 'refusal') toast.error(REFUSAL_TITLE, { description: LOAD_FAILED });
    else {
      console.error(result.error);
      toast.error(EXCEPTION_TITLE, { description: LOAD_FAILED });
    }
    return failedOutcome(result);
  }

  async function createCategory(fields: CategoryFields): Promise<Category | ErrorReply | undefined> {
    try {
      const result = await send('POST', '/api/categories', categorySchema, fields);
      if (result.kind === 'exception') throw result.error;
      if (result.kind === 'refusal') {
        toast.error(REFUSAL_TITLE, { description: result.reply.message || 'Προέκυψε σφάλμα κατά τη δημιουργία της κατηγορίας' });
        return result.reply;
      }
      categories.value.push(result.data);
      announce();
      toast.success('Επιτυχής δημιουργία κατηγορίας', { description: 'Η κατηγορία δημιουργήθηκε επιτυχώς.' });
      return result.data;
    } catch (error) {
      console.error(error);
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η δημιουργία της κατηγορίας. Προσπαθήστε ξανά.' });
      return undefined;
    }
  }

  async function updateCategory(fields: CategoryFields & { id: number; office_id: number }): Promise<Category | ErrorReply | undefined> {
    try {
      const result = await send('PUT', `/api/categories/${fields.id}`, categorySchema, fields);
      if (result.kind === 'exception') throw result.error;
      if (result.kind === 'refusal') {
        toast.error(REFUSAL_TITLE, { description: result.reply.message || 'Προέκυψε σφάλμα κατά την ενημέρωση της κατηγορίας' });
        return result.reply;
      }
      const updated = result.data;
      const index = categories.value.findIndex((c) => c.id === updated.id);
      if (index >= 0) categories.value[index] = updated;
      announce();
      toast.success('Επιτυχής ενημέρωση κατηγορίας', { description: 'Η κατηγορία ενημερώθηκε επιτυχώς.' });
      return updated;
    } catch (error) {
      console.error(error);
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η ενημέρωση της κατηγορίας. Προσπαθήστε ξανά.' });
      return undefined;
    }
  }

  async function deleteCategory(category: Pick<Category, 'id'>): Promise<void> {
    try {
      const result = await send('DELETE', `/api/categories/${category.id}`, anyReply);
      if (result.kind === 'exception') throw result.error;
      if (result.kind === 'refusal') {
        toast.error(result.reply.message || 'Προέκυψε σφάλμα κατά τη διαγραφή της κατηγορίας');
        return;
      }
      categories.value = categories.value.filter((c) => c.id !== category.id);
      // Every window is told, the main window too: customer windows would otherwise keep showing
      // the deleted category (the real-time notice of one's own change is ignored).
      announce();
      toast.success('Η κατηγορία αφαιρέθηκε');
    } catch (error) {
      console.error(error);
      toast.error('Προέκυψε σφάλμα κατά τη διαγραφή της κατηγορίας');
    }
  }

  async function syncCustomer(categoryId: number | string, code: number | string): Promise<void> {
    try {
      const result = await send('POST', `/api/categories/${categoryId}/customers`, anyReply, { cmpcode: codeNumber(code) });
      if (result.kind === 'exception') throw result.error;
      if (result.kind === 'refusal') {
        const message = result.reply.message;
        toast.error(REFUSAL_TITLE, { description: message || 'Προέκυψε σφάλμα κατά την συγχρονισμό της κατηγορίας του πελάτη' });
        throw new Error(message);
      }
      await loadCategories();
      announce();
      toast.success('Επιτυχής συγχρονισμός', { description: 'Η κατηγορία του πελάτη άλλαξε επιτυχώς.' });
    } catch (error) {
      console.error(error);
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατόν ο συγχρονισμός της κατηγορίας του πελάτη. Προσπαθήστε ξανά.' });
      throw new Error(error instanceof Error ? error.message : String(error));
    }
  }

  function getCustomerCategory(code: number | string): Category | null {
    const wanted = codeNumber(code);
    if (Number.isNaN(wanted)) return null;
    return categories.value.find((c) => (c.customers ?? []).some((entry) => codeNumber(entryCode(entry)) === wanted)) ?? null;
  }

  function getCustomerDataForCategory(codes: ReadonlyArray<number | string>): Promise<CategoryCustomerRow[]> {
    return runSqlQuery<CategoryCustomerRow[]>(lentService('categoryCustomersQuery')(codes));
  }

  async function getCategoriesForDashboard(): Promise<DashboardCategory[]> {
    const copies = structuredClone(toRaw(categories.value).map((c) => toRaw(c))).filter((c) => c.show_in_dashboard === true);
    for (const copy of copies) {
      if ((copy.customers ?? []).length === 0) continue;
      const rows = await getCustomerDataForCategory(copy.customers.map(entryCode));
      (copy as unknown as DashboardCategory).customers = rows;
    }
    return copies as unknown as DashboardCategory[];
  }

  return {
    categories, isCategoriesLoaded,
    loadCategories, createCategory, updateCategory, deleteCategory, syncCustomer,
    getCustomerCategory, getCategoriesForDashboard, getCustomerDataForCategory,
  };
});

export type CategoriesStore = ReturnType<typeof useCategoriesStore>;
