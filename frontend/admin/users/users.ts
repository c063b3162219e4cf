// The office's users on the web service: list, catalogue, create, update, delete.
import { z } from 'zod';
import { EMAIL_INVALID, type FieldErrors, type FormValues } from '@/auth/forms/rules';
import { apiCall, EXCEPTION_TITLE, messageReply, REFUSAL_TITLE, type ErrorReply } from '@/shell/api';
import { toast } from '@/shell/toast';
import { userSchema, type User } from '@/shell/stores/user';

export interface PermissionCatalog {
  permissions: string[];
  default_permissions: string[];
}

export type UserField = 'name' | 'email' | 'permissions';
export interface UserBody {
  name: string;
  email: string;
  permissions: string[];
}

const rules = {
  name: z.string().min(3, { message: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }),
  email: z.string().email({ message: EMAIL_INVALID }),
  permissions: z.array(z.string()),
};

export function validateUser(values: FormValues<UserField>): FieldErrors<UserField> {
  const errors: FieldErrors<UserField> = {};
  for (const field of Object.keys(rules) as UserField[]) {
    const result = rules[field].safeParse(values[field] ?? (field === 'permissions' ? [] : ''));
    if (!result.success) errors[field] = result.error.issues[0]?.message;
  }
  return errors;
}

/** Exactly the three keys of the form. */
export function userBody(values: FormValues<UserField>): UserBody {
  return { name: String(values.name ?? ''), email: String(values.email ?? ''), permissions: [...((values.permissions as string[] | undefined) ?? [])] };
}

export function roleBadge(roleName: unknown): { text: string; variant: 'default' | 'secondary' } {
  return roleName === 'office admin' ? { text: 'Διαχειριστής', variant: 'default' } : { text: 'Λογιστής', variant: 'secondary' };
}

export function permissionCount(user: Pick<User, 'permission_names'>, catalogueSize: number): string {
  return `${(user.permission_names ?? []).length} / ${catalogueSize}`;
}

/** Ticks or clears one key; keys without a checkbox stay as they are. */
export function togglePermission(list: readonly string[], key: string, on: boolean): string[] {
  const without = list.filter((k) => k !== key);
  return on ? [...without, key] : without;
}

const officeUserSchema = userSchema as unknown as z.ZodType<User, z.ZodTypeDef, unknown>;
export const officeUsersSchema = z.array(officeUserSchema);
export const permissionCatalogSchema = z.object({
  permissions: z.array(z.string()),
  default_permissions: z.array(z.string()).optional().default([]),
}).passthrough();
const registeredSchema = z.object({ message: z.string().optional(), user: officeUserSchema }).passthrough();

/** The office's users and the catalogue, read at the same time; `failed` tells whether either could not be had. */
export async function loadUsers(officeId: number, token: string | null): Promise<{ users: User[]; catalog: PermissionCatalog; failed: boolean }> {
  const [list, catalog] = await Promise.all([
    apiCall(`/api/offices/${officeId}/users`, { token, schema: officeUsersSchema }),
    apiCall('/api/permissions', { token, schema: permissionCatalogSchema }),
  ]);
  const loaded = { users: [] as User[], catalog: { permissions: [], default_permissions: [] } as PermissionCatalog, failed: false };
  if (list.kind === 'success') loaded.users = list.data;
  else {
    loaded.failed = true;
    console.error(list.kind === 'refusal' ? list.reply : list.error);
  }
  if (catalog.kind === 'success') loaded.catalog = { permissions: catalog.data.permissions, default_permissions: catalog.data.default_permissions };
  else {
    loaded.failed = true;
    console.error(catalog.kind === 'refusal' ? catalog.reply : catalog.error);
  }
  return loaded;
}

export type SaveOutcome = { saved: true; user?: User } | { saved: false; errors?: Record<string, string[]> };

const NOT_CARRIED_OUT = 'Δεν είναι δυνατή η δημιουργία του χρήστη. Προσπαθήστε ξανά.';

/** Creates (no id) or updates a user, with the toasts of each outcome. */
export async function saveUser(body: UserBody, id: number | undefined, token: string | null): Promise<SaveOutcome> {
  const result = id === undefined
    ? await apiCall('/api/users/register', { method: 'POST', token, body, schema: registeredSchema })
    : await apiCall(`/api/users/${id}`, { method: 'PUT', token, body, schema: messageReply });
  if (result.kind === 'exception') {
    console.error(result.error);
    toast.error(EXCEPTION_TITLE, { description: NOT_CARRIED_OUT });
    return { saved: false };
  }
  if (result.kind === 'success') {
    if (id === undefined) {
      const reply = result.data as z.infer<typeof registeredSchema>;
      toast.success('Επιτυχής δημιουργία χρήστη', { description: String(reply.message ?? '') });
      return { saved: true, user: reply.user };
    }
    toast.success('Επιτυχής ενημέρωση χρήστη', { description: 'Οι αλλαγές θα εφαρμοστούν αυτόματα.' });
    return { saved: true };
  }
  const reply: ErrorReply = result.reply;
  console.error(reply);
  toast.error(reply.errors ? REFUSAL_TITLE : EXCEPTION_TITLE, { description: reply.message });
  return { saved: false, errors: reply.errors };
}

/** Deletes a user; true when the web service did. */
export async function deleteUser(officeId: number, id: number, token: string | null): Promise<boolean> {
  const result = await apiCall(`/api/offices/${officeId}/users/${id}`, { method: 'DELETE', token, schema: messageReply });
  if (result.kind === 'success') {
    toast.success('Επιτυχής διαγραφή χρήστη', { description: String(result.data?.message ?? '') });
    return true;
  }
  if (result.kind === 'refusal') {
    console.error(result.reply);
    toast.error(EXCEPTION_TITLE, { description: result.reply.message });
  } else {
    console.error(result.error);
    toast.error(EXCEPTION_TITLE);
  }
  return false;
}
