// The office's users on the web service: list, catalogue, create, update, delete.
import { z } from 'zod';
import { EMAIL_INVALID, type FieldErrors, type FormValues } from '@/auth/forms/rules';
import { apiHeaders, apiUrl, EXCEPTION_TITLE, REFUSAL_TITLE, shellFetch, type ErrorReply } from '@/shell/api';
import { toast } from '@/shell/toast';
import type { User } from '@/shell/stores/user';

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

/** One call; the body is read as JSON before `ok` is looked at (a body that is not JSON throws). */
async function call<T>(method: string, path: string, token: string | null, body?: unknown): Promise<{ ok: boolean; reply: T }> {
  const response = await shellFetch(apiUrl(path), { method, headers: apiHeaders(token), ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
  const reply = (await response.json()) as T;
  return { ok: response.ok, reply };
}

/** The office's users and the catalogue, in one step; failures go to the console only. */
export async function loadUsers(officeId: number, token: string | null): Promise<{ users: User[]; catalog: PermissionCatalog }> {
  const loaded = { users: [] as User[], catalog: { permissions: [], default_permissions: [] } as PermissionCatalog };
  try {
    const list = await call<User[]>('GET', `/api/offices/${officeId}/users`, token);
    if (list.ok) loaded.users = list.reply;
    else console.error(list.reply);
    const catalog = await call<PermissionCatalog>('GET', '/api/permissions', token);
    if (catalog.ok) loaded.catalog = { permissions: catalog.reply.permissions ?? [], default_permissions: catalog.reply.default_permissions ?? [] };
    else console.error(catalog.reply);
  } catch (error) {
    console.error(error);
  }
  return loaded;
}

export type SaveOutcome = { saved: true; user?: User } | { saved: false; errors?: Record<string, string[]> };

const NOT_CARRIED_OUT = 'Δεν είναι δυνατή η δημιουργία του χρήστη. Προσπαθήστε ξανά.';

/** Creates (no id) or updates a user, with the toasts of each outcome. */
export async function saveUser(body: UserBody, id: number | undefined, token: string | null): Promise<SaveOutcome> {
  try {
    const { ok, reply } = id === undefined
      ? await call<{ message: string; user: User } & Partial<ErrorReply>>('POST', '/api/users/register', token, body)
      : await call<{ message?: string } & Partial<ErrorReply>>('PUT', `/api/users/${id}`, token, body);
    if (ok) {
      if (id === undefined) {
        toast.success('Επιτυχής δημιουργία χρήστη', { description: String(reply.message ?? '') });
        return { saved: true, user: (reply as { user: User }).user };
      }
      toast.success('Επιτυχής ενημέρωση χρήστη', { description: 'Οι αλλαγές θα εφαρμοστούν αυτόματα.' });
      return { saved: true };
    }
    console.error(reply);
    const errors = reply && typeof reply === 'object' && 'errors' in reply ? reply.errors : undefined;
    toast.error(errors ? REFUSAL_TITLE : EXCEPTION_TITLE, { description: String(reply?.message ?? '') });
    return { saved: false, errors };
  } catch (error) {
    console.error(error);
    toast.error(EXCEPTION_TITLE, { description: NOT_CARRIED_OUT });
    return { saved: false };
  }
}

/** Deletes a user; true when the web service did. */
export async function deleteUser(officeId: number, id: number, token: string | null): Promise<boolean> {
  try {
    const { ok, reply } = await call<{ message?: string }>('DELETE', `/api/offices/${officeId}/users/${id}`, token);
    if (ok) {
      toast.success('Επιτυχής διαγραφή χρήστη', { description: String(reply.message ?? '') });
      return true;
    }
    console.error(reply);
    toast.error(EXCEPTION_TITLE, { description: String(reply?.message ?? '') });
  } catch (error) {
    console.error(error);
  }
  return false;
}
