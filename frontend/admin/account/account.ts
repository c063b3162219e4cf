// The signed-in user's own record: role text, form rules and what the two saves send.
import { z } from 'zod';
import type { FieldErrors, FormValues } from '@/auth/forms/rules';
import { EMAIL_INVALID } from '@/auth/forms/rules';

export function roleText(roleName: unknown): string {
  return roleName === 'office admin' ? 'Διαχειριστής' : 'Λογιστής';
}

export type ProfileField = 'name' | 'email';
export type PasswordField = 'current_password' | 'password' | 'password_confirmation';

function firstIssues<F extends string>(rules: Record<F, z.ZodTypeAny>, values: FormValues<F>): FieldErrors<F> {
  const errors: FieldErrors<F> = {};
  for (const field of Object.keys(rules) as F[]) {
    const result = rules[field].safeParse(values[field] ?? '');
    if (!result.success) errors[field] = result.error.issues[0]?.message;
  }
  return errors;
}

const profileRules: Record<ProfileField, z.ZodTypeAny> = {
  name: z.string().min(3, { message: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }),
  email: z.string().email({ message: EMAIL_INVALID }),
};

const passwordRules: Record<PasswordField, z.ZodTypeAny> = {
  current_password: z.string().min(8, { message: 'Ο τρέχων κωδικός πρέπει να είναι τουλάχιστον 8 χαρακτήρες' }),
  password: z.string().min(8, { message: 'Ο νέος κωδικός πρέπει να είναι τουλάχιστον 8 χαρακτήρες' }),
  password_confirmation: z.string().min(8, { message: 'Η επιβεβαίωση του νέου κωδικού πρέπει να είναι τουλάχιστον 8 χαρακτήρες' }),
};

export const validateProfile = (values: FormValues<ProfileField>) => firstIssues(profileRules, values);
export const validatePassword = (values: FormValues<PasswordField>) => firstIssues(passwordRules, values);

export interface ProfileBody {
  name: string;
  email: string;
  image?: string;
}

/** `name` and `email`, and `image` only when a picture is held. */
export function profileBody(values: FormValues<ProfileField>, image: string | null): ProfileBody {
  const body: ProfileBody = { name: String(values.name ?? ''), email: String(values.email ?? '') };
  if (image !== null) body.image = image;
  return body;
}

export function passwordBody(values: FormValues<PasswordField>): Record<PasswordField, string> {
  return {
    current_password: String(values.current_password ?? ''),
    password: String(values.password ?? ''),
    password_confirmation: String(values.password_confirmation ?? ''),
  };
}

/** The first text of every list of a refusal's `errors`, for the form's own fields only. */
export function fieldErrors<F extends string>(errors: unknown, fields: readonly F[]): FieldErrors<F> {
  const shown: FieldErrors<F> = {};
  if (!errors || typeof errors !== 'object') return shown;
  for (const field of fields) {
    const list = (errors as Record<string, unknown>)[field];
    if (Array.isArray(list) && list.length > 0) shown[field] = String(list[0]);
  }
  return shown;
}

/** What a save's reply means for its sheet: close it, or keep it open with these messages. */
export function afterSave<F extends string>(reply: unknown, fields: readonly F[]): { close: boolean; errors: FieldErrors<F> } {
  if (reply === undefined) return { close: false, errors: {} };
  if (reply !== null && typeof reply === 'object' && 'errors' in reply) {
    return { close: false, errors: fieldErrors((reply as { errors: unknown }).errors, fields) };
  }
  return { close: true, errors: {} };
}
