// The office's activity feed, newest first.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { z } from 'zod';
import { apiCall, EXCEPTION_TITLE, messageReply, REFUSAL_TITLE } from '../api';
import { putCompanyName, resolveCmpCodeName } from '../company';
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

export const actionSchema = z.object({
  id: z.union([z.number(), z.string()]),
  read_at: z.union([z.string(), z.number()]).nullable().optional(),
  created_at: z.string().optional(),
  data: z.object({ model_type: z.string(), action: z.string() }).passthrough(),
}).passthrough() as unknown as z.ZodType<Action, z.ZodTypeDef, unknown>;

export const actionListSchema = z.array(actionSchema);

/** Replaces the first "CMPCODE-<digits>" of the text by the company's name once it is known. */
export async function withCompanyName(message: string): Promise<string> {
  const found = await resolveCmpCodeName(message);
  return found ? putCompanyName(message, found) : message;
}

export const useActionStore = defineStore('actionStore', () => {
  const actions = ref<Action[]>([]);

  const of = (type: string) => actions.value.filter((a) => a.data?.model_type === type);
  const categoryActions = computed(() => of('Category'));
  const targetActions = computed(() => of('Target'));
  const customerActions = computed(() => of('User').filter((a) => a.data.action !== 'customer-request'));
  const isRequest = (a: Action) => a.data?.model_type === 'User' && a.data.action === 'customer-request';
  const requestActions = computed(() => actions.value.filter(isRequest));
  const requestActionsUnread = computed(() => requestActions.value.filter((a) => a.read_at === null));

  const token = () => useUserStore().token;

  /** Rejects when the call is not carried out or its reply is not a list of entries. */
  async function loadActions(): Promise<void> {
    const result = await apiCall('/api/actions', { token: token(), schema: actionListSchema });
    if (result.kind === 'exception') throw result.error;
    if (result.kind === 'refusal') {
      toast.error(REFUSAL_TITLE);
      return;
    }
    const list = result.data;
    if (list.length === 0) return;
    actions.value = list;
    for (const entry of actions.value) {
      const message = entry.data?.message;
      if (typeof message !== 'string' || !/CMPCODE-\d+/.test(message)) continue;
      resolveCmpCodeName(message).then((found) => {
        if (found && typeof entry.data.message === 'string') entry.data.message = putCompanyName(entry.data.message, found);
      }).catch(() => undefined);
    }
  }

  async function markAllAsRead(): Promise<void> {
    if (categoryActions.value.length === 0 && targetActions.value.length === 0 && customerActions.value.length === 0) {
      toast.info('Καμία αλλάγη', { description: 'Όλες οι ενέργειες είναι ήδη αναγνωσμένες.' });
      return;
    }
    try {
      const result = await apiCall('/api/actions/mark-all-as-read', { method: 'POST', token: token(), schema: messageReply });
      if (result.kind === 'exception') throw result.error;
      if (result.kind === 'refusal') {
        toast.error(REFUSAL_TITLE, { description: result.reply.message });
        return;
      }
      // Portal requests are handled only by answering them: they stay as they are.
      actions.value = actions.value.map((a) => (isRequest(a) ? a : { ...a, read_at: 1 }));
      toast.success(result.data?.message ?? '');
    } catch {
      toast.error(EXCEPTION_TITLE, { description: 'Προέκυψε σφάλμα κατά την σήμανση όλων ως αναγνωσμένων.' });
    }
  }

  return { actions, categoryActions, targetActions, customerActions, requestActions, requestActionsUnread, loadActions, markAllAsRead };
});

export type ActionStore = ReturnType<typeof useActionStore>;
