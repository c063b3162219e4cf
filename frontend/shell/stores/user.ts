// The session of this window: user, bearer token and permission rules.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { apiHeaders, apiUrl, EXCEPTION_TITLE, notifyRefusal, shellFetch, type ErrorReply } from '../api';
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

  async function send<T>(method: string, path: string, body: unknown): Promise<{ ok: boolean; reply: T | ErrorReply }> {
    const response = await shellFetch(apiUrl(path), {
      method,
      headers: apiHeaders(token.value),
      body: JSON.stringify(body),
    });
    const reply = (await response.json()) as T | ErrorReply;
    return { ok: response.ok, reply };
  }

  async function updateUser(fields: ProfileFields): Promise<User | ErrorReply | undefined> {
    try {
      const { ok, reply } = await send<User>('PUT', '/api/users/me', withoutEmptyImage(fields));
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
      const { ok, reply } = await send<unknown>('PUT', '/api/users/me/password', {
        current_password: fields.current_password,
        password: fields.password,
        password_confirmation: fields.password_confirmation,
      });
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
      const { ok, reply } = await send<OfficeDetails>('PUT', `/api/offices/${officeId}`, withoutEmptyImage(fields));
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
      try {
        const response = await shellFetch(apiUrl('/api/logout'), { method: 'POST', headers: apiHeaders(token.value) });
        if (!response.ok) console.error('Αποτυχία αποσύνδεσης');
      } catch (error) {
        console.error(error);
      }
    }
    user.value = null;
    token.value = null;
  }

  return { user, token, isUserLoaded, setUser, fetchMe, updateUser, updateUserPassword, updateOffice, logout };
});

export type UserStore = ReturnType<typeof useUserStore>;
