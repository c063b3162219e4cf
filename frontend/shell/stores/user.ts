// The session of this window: user, bearer token and permission rules.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { z } from 'zod';
import { anyReply, apiCall, apiHeaders, apiUrl, EXCEPTION_TITLE, notifyRefusal, shellFetch, type ApiResult, type ErrorReply } from '../api';
import { permissionAbility } from '../ability';
import { toast } from '../toast';

export interface OfficeDetails {
  name: string;
  email: string;
  address: string;
  phone: string;
  website: string;
  image: string;
}

export interface User {
  id: number;
  name: string;
  email: string;
  avatar: string;
  role_name: string;
  office_id: number;
  office: OfficeDetails;
  /** The office's database settings as the web service keeps them; null while none are registered. */
  database_settings: Record<string, unknown> | null;
  permission_names: string[] | null;
}

export interface LoginReply {
  token: string;
  user: User;
}

export interface ProfileFields {
  name: string;
  email: string;
  /** A newly chosen picture as data: URL text; left out when none was chosen. */
  image?: string;
}

export interface PasswordFields {
  current_password: string;
  password: string;
  password_confirmation: string;
}

export interface OfficeFields {
  name: string;
  email: string;
  /** The optional details travel as null when the office has none. */
  address: string | null;
  phone: string | null;
  website: string | null;
  image?: string;
}

const nullableText = z.string().nullable().optional();

export const officeDetailsSchema = z.object({
  name: z.string(),
  email: nullableText,
  address: nullableText,
  phone: nullableText,
  website: nullableText,
  image: nullableText,
}).passthrough();

export const userSchema = z.object({
  id: z.number(),
  name: z.string(),
  email: z.string(),
  office_id: z.number().nullable().optional(),
  office: officeDetailsSchema.nullable().optional(),
  database_settings: z.record(z.unknown()).nullable().optional(),
  permission_names: z.array(z.string()).nullable().optional(),
}).passthrough();

export const loginReplySchema = z.object({ token: z.string().min(1), user: userSchema }).passthrough();

function withoutEmptyImage<T extends { image?: string }>(fields: T): T {
  const body = { ...fields };
  if (body.image === undefined || body.image === null || body.image === '') delete body.image;
  return body;
}

export const useUserStore = defineStore('userStore', () => {
  const user = ref<User | null>(null);
  const token = ref<string | null>(null);
  const isUserLoaded = computed(() => user.value !== null && token.value !== null);

  function setUser(reply: { user: User; token: string }): void {
    user.value = reply.user;
    token.value = reply.token;
    const keys = reply.user?.permission_names ?? [];
    permissionAbility().update(keys.map((action) => ({ action })));
  }

  /** GET the signed-in user; the response is handed over unread. */
  function fetchMe(): Promise<Response> {
    return shellFetch(apiUrl('/api/users/me'), { method: 'GET', headers: apiHeaders(token.value) });
  }

  async function send<T>(method: string, path: string, body: unknown, schema: z.ZodType<T, z.ZodTypeDef, unknown>): Promise<{ ok: boolean; reply: T | ErrorReply }> {
    const result = await apiCall(path, { method, token: token.value, body, schema });
    if (result.kind === 'exception') throw result.error;
    return result.kind === 'success' ? { ok: true, reply: result.data } : { ok: false, reply: result.reply };
  }

  async function updateUser(fields: ProfileFields): Promise<User | ErrorReply | undefined> {
    try {
      const { ok, reply } = await send('PUT', '/api/users/me', withoutEmptyImage(fields), userSchema as unknown as z.ZodType<User, z.ZodTypeDef, unknown>);
      if (ok) {
        user.value = reply as User;
        toast.success('Ενημέρωση επιτυχής', { description: 'Τα στοιχεία σας έχουν ενημερωθεί.' });
      } else {
        notifyRefusal('Δεν είναι δυνατή η ενημέρωση του χρήστη.');
      }
      return reply;
    } catch (error) {
      console.error(error);
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η ενημέρωση του χρήστη.' });
      return undefined;
    }
  }

  async function updateUserPassword(fields: PasswordFields): Promise<unknown> {
    try {
      const { ok, reply } = await send('PUT', '/api/users/me/password', {
        current_password: fields.current_password,
        password: fields.password,
        password_confirmation: fields.password_confirmation,
      }, anyReply);
      if (ok) toast.success('Αλλαγή κωδικού επιτυχής', { description: 'Ο κωδικός σας αλλάχτηκε επιτυχώς.' });
      else notifyRefusal('Δεν είναι δυνατή η αλλαγή του κωδικού.');
      return reply;
    } catch (error) {
      console.error(error);
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η αλλαγή του κωδικού.' });
      return undefined;
    }
  }

  async function updateOffice(fields: OfficeFields): Promise<OfficeDetails | ErrorReply | undefined> {
    try {
      const officeId = user.value?.office_id;
      const { ok, reply } = await send('PUT', `/api/offices/${officeId}`, withoutEmptyImage(fields), officeDetailsSchema as unknown as z.ZodType<OfficeDetails, z.ZodTypeDef, unknown>);
      if (ok) {
        if (user.value) user.value = { ...user.value, office: reply as OfficeDetails };
        toast.success('Ενημέρωση επιτυχής', { description: 'Το γραφείο σας ενημερώθηκε επιτυχώς.' });
      } else {
        notifyRefusal('Δεν είναι δυνατή η ενημέρωση του γραφείου.');
      }
      return reply;
    } catch (error) {
      console.error(error);
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η ενημέρωση του γραφείου.' });
      return undefined;
    }
  }

  async function logout(forced = false): Promise<void> {
    if (!isUserLoaded.value) {
      toast.error('Αποτυχία αποσύνδεσης', { description: 'Πρέπει να είστε συνδεδεμένος για να αποσυνδεθείτε.' });
      return;
    }
    if (!forced) {
      // Bounded by the call's time limit; the local session ends whatever the answer.
      const result: ApiResult<unknown> = await apiCall('/api/logout', { method: 'POST', token: token.value, schema: anyReply });
      if (result.kind === 'refusal') console.error('Αποτυχία αποσύνδεσης');
      else if (result.kind === 'exception') console.error(result.error);
    }
    user.value = null;
    token.value = null;
  }

  return { user, token, isUserLoaded, setUser, fetchMe, updateUser, updateUserPassword, updateOffice, logout };
});

export type UserStore = ReturnType<typeof useUserStore>;
