// The office's details: form rules and what a save sends.
import { z } from 'zod';
import { EMAIL_INVALID, type FieldErrors, type FormValues } from '@/auth/forms/rules';

export type OfficeField = 'name' | 'email' | 'address' | 'phone' | 'website';
export const OFFICE_FIELDS: readonly OfficeField[] = ['name', 'email', 'address', 'phone', 'website'];
const OPTIONAL: ReadonlySet<OfficeField> = new Set(['address', 'phone', 'website']);

function isAbsoluteUrl(text: string): boolean {
  try {
    return new URL(text).protocol.length > 1;
  } catch {
    return false;
  }
}

const rules: Record<OfficeField, z.ZodTypeAny> = {
  name: z.string().min(3, { message: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }),
  email: z.string().email({ message: EMAIL_INVALID }),
  address: z.string().min(3, { message: 'Η διεύθυνση πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }),
  phone: z.string().min(10, { message: 'Το τηλέφωνο πρέπει να είναι τουλάχιστον 10 χαρακτήρες' }),
  website: z.string().refine(isAbsoluteUrl, { message: 'Η ιστοσελίδα δεν είναι έγκυρη' }),
};

/** An optional detail left empty (null, or emptied by the user) is no detail: it is not checked. */
const isEmpty = (field: OfficeField, value: unknown) => OPTIONAL.has(field) && (value === null || value === undefined || value === '');

export function validateOffice(values: FormValues<OfficeField>): FieldErrors<OfficeField> {
  const errors: FieldErrors<OfficeField> = {};
  for (const field of OFFICE_FIELDS) {
    if (isEmpty(field, values[field])) continue;
    const result = rules[field].safeParse(values[field] ?? '');
    if (!result.success) errors[field] = result.error.issues[0]?.message;
  }
  return errors;
}

export type OfficeBody = { name: string; email: string; address: string | null; phone: string | null; website: string | null; image?: string };

/** The five details as they stand (an emptied optional detail as null), and `image` only when a new logo is held. */
export function officeBody(values: FormValues<OfficeField>, image: string | null): OfficeBody {
  const detail = (field: OfficeField) => (isEmpty(field, values[field]) ? null : String(values[field] ?? ''));
  const body: OfficeBody = {
    name: String(values.name ?? ''), email: String(values.email ?? ''),
    address: detail('address'), phone: detail('phone'), website: detail('website'),
  };
  if (image !== null) body.image = image;
  return body;
}
