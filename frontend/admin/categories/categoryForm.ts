// The category form: its rules, its starting values and what a save sends.
import { z } from 'zod';
import type { Category } from '@/shell/stores/categories';

export const CATEGORY_FIELDS = ['name', 'color', 'description', 'show_in_dashboard'] as const;
export type CategoryField = (typeof CATEGORY_FIELDS)[number];

export const categorySchema = z.object({
  name: z.string({ required_error: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }).min(3, { message: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }),
  color: z.string({ required_error: 'Το χρώμα πρέπει να είναι σε μορφή #RRGGBB' }).length(7, { message: 'Το χρώμα πρέπει να είναι σε μορφή #RRGGBB' }),
  description: z.string().nullable().optional(),
  show_in_dashboard: z.boolean().default(false),
});

export interface CategoryValues {
  name: string;
  color: string;
  description: string | null;
  show_in_dashboard: boolean;
}

export const defaultValues = (): CategoryValues => ({ name: '', color: '#000000', description: '', show_in_dashboard: false });

/** The form values of a stored category; a missing description becomes empty text. */
export function valuesOf(category: Category): CategoryValues {
  return {
    name: category.name ?? '',
    color: category.color ?? '',
    description: category.description ?? '',
    show_in_dashboard: category.show_in_dashboard === true,
  };
}

/** Exactly the four form fields, whatever else the values carry. */
export function createBody(values: CategoryValues): CategoryValues {
  return {
    name: values.name,
    color: values.color,
    description: values.description ?? null,
    show_in_dashboard: values.show_in_dashboard === true,
  };
}

/** The four form fields with the edited category's `id` and `office_id`. */
export function updateBody(values: CategoryValues, selected: Pick<Category, 'id' | 'office_id'>): CategoryValues & { id: number; office_id: number } {
  return { ...createBody(values), id: selected.id, office_id: selected.office_id };
}

/** The first text of each form field named in a refusal's `errors`; null when the reply has no `errors`. */
export function fieldErrorsOf(reply: unknown): Partial<Record<CategoryField, string>> | null {
  if (!reply || typeof reply !== 'object' || !('errors' in reply)) return null;
  const errors = (reply as { errors?: unknown }).errors;
  const shown: Partial<Record<CategoryField, string>> = {};
  if (!errors || typeof errors !== 'object') return shown;
  for (const field of CATEGORY_FIELDS) {
    const texts = (errors as Record<string, unknown>)[field];
    const first = Array.isArray(texts) ? texts[0] : texts;
    if (typeof first === 'string' && first !== '') shown[field] = first;
  }
  return shown;
}

/** Delay after a panel or the confirmation closes before the selection returns to the defaults. */
export const RESET_DELAY_MS = 250;
