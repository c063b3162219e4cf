// The office's activity feed, newest first.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { apiHeaders, apiUrl, EXCEPTION_TITLE, REFUSAL_TITLE, shellFetch } from '../api';
import { resolveCmpCodeName } from '../company';
import { toast } from '../toast';
import { useUserStore } from './user';

export interface ActionData {
  model_type: 'Category' | 'Target' | 'User' | string;
  model_id: number | string;
  action: 'created' | 'updated' | 'deleted' | 'customer-request' | string;
  title: string;
  message: string;
  action_user: string;
  timestamp: string;
  handler_name?: string;
  [field: string]: unknown;
}

export interface Action {
  id: number | string;
  read_at?: string | number | null;
  created_at?: string;
  data: ActionData;
  [field: string]: unknown;
}

/** Replaces the first "CMPCODE-<digits>" of the text by the company's name once it is known. */
export async function withCompanyName(message: string): Promise<string> {
  const found = await resolveCmpCodeName(message);
  return found ? message.replace(found.toBeReplaced, found.cmpName) : message;
}

export const useActionStore = defineStore('actionStore', () => {
  const actions = ref<Action[]>([]);

  const of = (type: string) => actions.value.filter((a) => a.data?.model_type === type);
  const categoryActions = computed(() => of('Category'));
  const targetActions = computed(() => of('Target'));
  const customerActions = computed(() => of('User').filter((a) => a.data.action !== 'customer-request'));
  const requestActions = computed(() => of('User').filter((a) => a.data.action === 'customer-request'));
  const requestActionsUnread = computed(() => requestActions.value.filter((a) => a.read_at === null));

  const headers = () => apiHeaders(useUserStore().token);

  async function loadActions(): Promise<void> {
    const response = await shellFetch(apiUrl('/api/actions'), { method: 'GET', headers: headers() });
    if (!response.ok) {
      toast.error(REFUSAL_TITLE);
      return;
    }
    const list = (await response.json()) as Action[];
    if (!Array.isArray(list) || list.length === 0) return;
    actions.value = list;
    for (const entry of actions.value) {
      const message = entry.data?.message;
      if (typeof message !== 'string' || !/CMPCODE-\d+/.test(message)) continue;
      resolveCmpCodeName(message).then((found) => {
        if (found && typeof entry.data.message === 'string') entry.data.message = entry.data.message.replace(found.toBeReplaced, found.cmpName);
      }).catch(() => undefined);
    }
  }

  async function markAllAsRead(): Promise<void> {
    if (categoryActions.value.length === 0 && targetActions.value.length === 0 && customerActions.value.length === 0) {
      toast.info('Καμία αλλάγη', { description: 'Όλες οι ενέργειες είναι ήδη αναγνωσμένες.' });
      return;
    }
    try {
      const response = await shellFetch(apiUrl('/api/actions/mark-all-as-read'), { method: 'POST', headers: headers() });
      const reply = (await response.json()) as { message?: string };
      if (!response.ok) {
        toast.error(REFUSAL_TITLE, { description: reply?.message });
        return;
      }
      actions.value = actions.value.map((a) => ({ ...a, read_at: 1 }));
      toast.success(reply?.message ?? '');
    } catch {
      toast.error(EXCEPTION_TITLE, { description: 'Προέκυψε σφάλμα κατά την σήμανση όλων ως αναγνωσμένων.' });
    }
  }

  return { actions, categoryActions, targetActions, customerActions, requestActions, requestActionsUnread, loadActions, markAllAsRead };
});

export type ActionStore = ReturnType<typeof useActionStore>;
