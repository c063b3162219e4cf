// Field rules of the sign-in, registration, password-reset and database-settings forms.
// Each form's `validate` takes the values as typed (a field never typed into is undefined)
// and returns the first message of every failing field.
import { z } from 'zod';

export type FieldErrors<F extends string> = Partial<Record<F, string>>;
export type FormValues<F extends string> = Partial<Record<F, unknown>>;

/** The first message of a zod schema for one value, or undefined when it passes. */
function firstIssue(schema: z.ZodTypeAny, value: unknown): string | undefined {
  const result = schema.safeParse(value);
  return result.success ? undefined : result.error.issues[0]?.message;
}

function collect<F extends string>(rules: Record<F, z.ZodTypeAny>, values: FormValues<F>): FieldErrors<F> {
  const errors: FieldErrors<F> = {};
  for (const field of Object.keys(rules) as F[]) {
    const message = firstIssue(rules[field], values[field]);
    if (message !== undefined) errors[field] = message;
  }
  return errors;
}

const holds = (value: unknown) => value !== undefined && value !== null;

export const PASSWORD_TOO_SHORT = 'Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες';
export const PASSWORDS_DIFFER = 'Οι κωδικοί δεν ταιριάζουν';
export const EMAIL_INVALID = 'Η διεύθυνση email δεν είναι έγκυρη';
export const REQUIRED = 'Υποχρεωτικό';

// Sign-in ------------------------------------------------------------------------------------

export type LoginField = 'email' | 'password';

const loginRules: Record<LoginField, z.ZodTypeAny> = {
  email: z.string().email({ message: EMAIL_INVALID }),
  password: z.string().min(5, { message: PASSWORD_TOO_SHORT }),
};

export function validateLogin(values: FormValues<LoginField>): FieldErrors<LoginField> {
  return collect(loginRules, values);
}

// Registration -------------------------------------------------------------------------------

export type RegisterField = 'name' | 'email' | 'password' | 'password_confirmation' | 'office_name' | 'accept_terms_and_policy';

export const TERMS_NOT_ACCEPTED = 'Πρέπει να αποδεχτείτε τους όρους χρήσης και την πολιτική απορρήτου';

const registerRules: Record<RegisterField, z.ZodTypeAny> = {
  name: z.string({ required_error: REQUIRED }).min(3, { message: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }),
  email: z.string({ required_error: REQUIRED }).email({ message: EMAIL_INVALID }),
  password: z.string({ required_error: REQUIRED }).min(5, { message: PASSWORD_TOO_SHORT }),
  password_confirmation: z.string({ required_error: REQUIRED }).min(5, { message: PASSWORD_TOO_SHORT }),
  office_name: z
    .string()
    .refine((v) => v === '' || v.length >= 3, { message: 'Το όνομα του γραφείου πρέπει να είναι τουλάχιστον 3 χαρακτήρες' })
    .optional(),
  // A box never touched is a missing value: the kit's own "Required".
  accept_terms_and_policy: z.boolean().refine((v) => v === true, { message: TERMS_NOT_ACCEPTED }),
};

export function validateRegister(values: FormValues<RegisterField>): FieldErrors<RegisterField> {
  const errors = collect(registerRules, values);
  const others: RegisterField[] = ['name', 'email', 'password', 'password_confirmation', 'accept_terms_and_policy'];
  if (errors.password_confirmation === undefined && others.every((f) => holds(values[f]))
    && values.password !== values.password_confirmation) {
    errors.password_confirmation = PASSWORDS_DIFFER;
  }
  return errors;
}

/** The registration body: `office_name` only once the field was typed into. */
export function registerBody(values: FormValues<RegisterField>): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: values.name,
    email: values.email,
    password: values.password,
    password_confirmation: values.password_confirmation,
    accept_terms_and_policy: true,
  };
  if (holds(values.office_name)) body.office_name = values.office_name;
  return body;
}

// Password reset -----------------------------------------------------------------------------

export type ResetField = 'token' | 'password' | 'password_confirmation';

export const PIN_REQUIRED = 'Το PIN είναι υποχρεωτικό';
export const PIN_LENGTH = 5;

const resetRules: Record<ResetField, z.ZodTypeAny> = {
  token: z.array(z.string().regex(/^\d$/, { message: PIN_REQUIRED })).length(PIN_LENGTH, { message: PIN_REQUIRED }),
  password: z.string().min(5, { message: PASSWORD_TOO_SHORT }),
  password_confirmation: z.string().min(5, { message: PASSWORD_TOO_SHORT }),
};

export function validateReset(values: FormValues<ResetField>): FieldErrors<ResetField> {
  const errors = collect(resetRules, values);
  if (errors.password_confirmation === undefined && holds(values.token) && holds(values.password)
    && holds(values.password_confirmation) && values.password !== values.password_confirmation) {
    errors.password_confirmation = PASSWORDS_DIFFER;
  }
  return errors;
}

/** The digits of the PIN boxes in box order, empty boxes left out. */
export function pinDigits(boxes: readonly string[]): string[] {
  return boxes.filter((d) => /^\d$/.test(d));
}

/** The PIN-request address test: the whole text, not trimmed. */
export const RESET_EMAIL_PATTERN = /^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$/;

export type EmailStageProblem = 'missing' | 'malformed' | undefined;

export function emailStageProblem(email: string): EmailStageProblem {
  if (email === '') return 'missing';
  if (!RESET_EMAIL_PATTERN.test(email)) return 'malformed';
  return undefined;
}

// Database settings --------------------------------------------------------------------------

export type SettingsField = 'host' | 'port' | 'username' | 'password' | 'database' | 'driver';

export const DRIVERS = [
  { label: 'ODBC 17', value: '{ODBC Driver 17 for SQL Server}' },
  { label: 'ODBC 18', value: '{ODBC Driver 18 for SQL Server}' },
] as const;

const text2to50 = z.string().min(2).max(50);

const settingsRules: Record<Exclude<SettingsField, 'port'>, z.ZodTypeAny> = {
  host: text2to50,
  username: text2to50,
  password: text2to50,
  database: text2to50,
  driver: z.enum([DRIVERS[0].value, DRIVERS[1].value]),
};

export function validateSettings(values: FormValues<SettingsField>): FieldErrors<SettingsField> {
  const errors: FieldErrors<SettingsField> = collect(settingsRules, values);
  // An empty or untouched port means no port.
  const port = values.port;
  if (port !== undefined && port !== null && port !== '') {
    const message = firstIssue(text2to50, port);
    if (message !== undefined) errors.port = message;
  }
  return errors;
}

/** "ODBC " and the version of a driver name, or the no-driver text. */
export function driverLabel(driver: string): string {
  const match = /ODBC Driver (\d+)/.exec(driver);
  return match ? `ODBC ${match[1]}` : 'Δεν υπάρχει οδηγός';
}

// Replies ------------------------------------------------------------------------------------

/** The texts of a refusal's `errors` for the form's own fields (first text of each). */
export function fieldErrorsFromReply<F extends string>(fields: readonly F[], errors: unknown): FieldErrors<F> {
  const out: FieldErrors<F> = {};
  if (typeof errors !== 'object' || errors === null) return out;
  for (const field of fields) {
    const texts = (errors as Record<string, unknown>)[field];
    const first = Array.isArray(texts) ? texts.find((t) => typeof t === 'string') : typeof texts === 'string' ? texts : undefined;
    if (first !== undefined) out[field] = first;
  }
  return out;
}
