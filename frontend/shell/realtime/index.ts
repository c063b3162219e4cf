// The main window's real-time channel: the signed-in user's private channel on a
// Pusher-protocol server, and what each notice does to this window's stores.
import Echo from 'laravel-echo';
import Pusher from 'pusher-js';
import { getActivePinia } from 'pinia';
import { toRaw } from 'vue';
import type { Router } from 'vue-router';
import { settings } from '@/settings';
import { z } from 'zod';
import { apiCall, EXCEPTION_TITLE, REFUSAL_TITLE, type ErrorReply } from '../api';
import { putCompanyName, resolveCmpCodeName } from '../company';
import { CATEGORIES_UPDATED, emitEvent, TARGET_CREATED, TARGET_UPDATED, TARGETS_UPDATED } from '../events';
import { toast } from '../toast';
import { noticeText } from '../components/notice/sanitize';
import { useActionStore, type Action, type ActionData } from '../stores/actionStore';
import { categorySchema, useCategoriesStore, type Category } from '../stores/categories';
import type { LentTarget, LentTargets } from '../stores/lent';
import { lentService } from '../stores/lentServices';
import { optionalStore } from '../stores/registry';
import { useUserStore } from '../stores/user';

export const NOTICE_EVENT = '.Illuminate\\Notifications\\Events\\BroadcastNotificationCreated';
export const LOGOUT_DELAY_MS = 1000;

export type ChannelNotification =
  | { type: 'logout'; title: string; message: string }
  | { id: number | string; type: string; data: ActionData; [field: string]: unknown };

export interface ChannelAuthReply {
  auth: string;
  channel_data?: string;
}

const channelAuthSchema = z.object({ auth: z.string(), channel_data: z.string().optional() }).passthrough();

type Client = InstanceType<typeof Echo<'pusher'>>;
type Channel = ReturnType<Client['private']>;

let client: Client | null = null;
let channel: Channel | null = null;
let channelName = '';
let initialised = false;
let listening = false;
let attached = false;

/** The router of the application this window's stores belong to. */
function appRouter(): Router | undefined {
  const pinia = getActivePinia() as unknown as { _a?: { config: { globalProperties: { $router?: Router } } } } | undefined;
  return pinia?._a?.config.globalProperties.$router;
}

let navigate: (to: { name: string; query: Record<string, string> }) => unknown = (to) => appRouter()?.push(to);

/** Replaces how the handler navigates (tests). */
export function setNavigator(fn: typeof navigate): void {
  navigate = fn;
}

function authorise(socketId: string, wireName: string, callback: (error: Error | null, data: ChannelAuthReply | null) => void): void {
  const token = useUserStore().token;
  void apiCall('/api/broadcasting/auth', {
    method: 'POST',
    token,
    body: { socket_id: socketId, channel_name: wireName },
    schema: channelAuthSchema,
  }).then((result) => {
    if (result.kind === 'success') callback(null, result.data);
    else if (result.kind === 'refusal') callback(new Error(result.reply.message || `authorisation refused (${result.status})`), null);
    // Left unanswered on purpose: the subscription waits for the next connection.
    else console.error(result.error);
  });
}

export function initRealtime(): boolean {
  const user = useUserStore();
  if (!user.token || !user.user) {
    console.error('Real-time channel: no signed-in user');
    return false;
  }
  if (client) stopRealtime();
  const port = Number(settings.REALTIME_PORT);
  const tls = settings.REALTIME_TLS !== false;
  client = new Echo({
    broadcaster: 'pusher',
    Pusher,
    key: settings.REALTIME_APP_KEY,
    cluster: '',
    wsHost: settings.REALTIME_HOST,
    wsPort: port,
    wssPort: port,
    forceTLS: tls,
    enabledTransports: tls ? ['wss'] : ['ws'],
    disableStats: true,
    activityTimeout: 120_000,
    pongTimeout: 30_000,
    withoutInterceptors: true,
    channelAuthorization: {
      customHandler: ({ socketId, channelName: wire }: { socketId: string; channelName: string }, callback: (e: Error | null, d: ChannelAuthReply | null) => void) => authorise(socketId, wire, callback),
    },
  } as never) as Client;
  channelName = `App.Models.User.${user.user.id}`;
  channel = client.private(channelName);
  attached = false;
  listening = false;
  initialised = true;
  return true;
}

function onNotice(notice: ChannelNotification): void {
  if (!listening) return;
  void handleNotice(notice).catch((error) => console.error(error));
}

export function startRealtime(): boolean {
  if (!initialised || !client || !channel) return false;
  try {
    if (!attached) {
      channel.listen(NOTICE_EVENT, onNotice);
      attached = true;
    }
    listening = true;
    return true;
  } catch (error) {
    console.error(error);
    return false;
  }
}

export function stopRealtime(): boolean {
  if (!client) return false;
  try {
    listening = false;
    const closing = client;
    closing.leave(channelName);
    // Closed on the next turn, so that the leave message is written before the close.
    setTimeout(() => closing.disconnect(), 0);
    return true;
  } catch (error) {
    console.error(error);
    return false;
  } finally {
    client = null;
    channel = null;
    initialised = false;
    attached = false;
  }
}

/** One record; an exception is thrown. */
async function fetchRecord<T>(path: string, schema: z.ZodType<T, z.ZodTypeDef, unknown>): Promise<{ ok: boolean; reply: T | ErrorReply }> {
  const result = await apiCall(path, { token: useUserStore().token, contentType: false, schema });
  if (result.kind === 'exception') throw result.error;
  return result.kind === 'success' ? { ok: true, reply: result.data } : { ok: false, reply: result.reply };
}

function sameId(a: unknown, b: unknown): boolean {
  return String(a) === String(b);
}

async function categoryNotice(d: ActionData): Promise<void> {
  const store = useCategoriesStore();
  try {
    if (d.action === 'deleted') {
      store.categories = store.categories.filter((c) => !sameId(c.id, d.model_id));
      toast.warning(d.title, { description: noticeText(d.message) });
      return;
    }
    try {
      const { ok, reply } = await fetchRecord(`/api/categories/${d.model_id}`, categorySchema);
      if (!ok) {
        console.error(reply);
        toast.error(REFUSAL_TITLE, { description: (reply as ErrorReply)?.message });
        return;
      }
      const category = reply as Category;
      if (d.action === 'created') store.categories.push(category);
      else {
        const index = store.categories.findIndex((c) => sameId(c.id, category.id));
        if (index >= 0) store.categories[index] = category;
      }
      toast.info(d.title, { description: noticeText(d.message) });
    } catch (error) {
      console.error(error);
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η ενημέρωση της κατηγορίας. Προσπαθήστε ξανά.' });
    }
  } finally {
    emitEvent(CATEGORIES_UPDATED, structuredClone(toRaw(store.categories).map((c) => toRaw(c))));
  }
}

async function targetNotice(d: ActionData): Promise<void> {
  const store = optionalStore<LentTargets>('targets');
  if (!store) return;
  if (d.action === 'deleted') {
    store.targets = store.targets.filter((t) => !sameId(t.id, d.model_id));
    toast.warning(d.title, { description: noticeText(d.message) });
    await store.checkAllTargets();
    emitEvent(TARGETS_UPDATED, structuredClone(toRaw(store.targets).map((t) => toRaw(t))));
    return;
  }
  try {
    const { ok, reply } = await fetchRecord(`/api/targets/${d.model_id}`, lentService('targetSchema'));
    if (!ok) {
      console.error(reply);
      toast.error(REFUSAL_TITLE, { description: (reply as ErrorReply)?.message });
      return;
    }
    const target = (await store.checkTarget(reply as LentTarget, true)) ?? (reply as LentTarget);
    if (d.action === 'created') {
      store.targets.push(target);
      emitEvent(TARGET_CREATED, structuredClone(toRaw(target)));
    } else {
      const index = store.targets.findIndex((t) => sameId(t.id, target.id));
      if (index >= 0) store.targets[index] = target;
      emitEvent(TARGET_UPDATED, structuredClone(toRaw(target)));
    }
    toast.info(d.title, { description: noticeText(d.message) });
  } catch (error) {
    console.error(error);
    toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η ενημέρωση του στόχου.' });
  }
}

/** What one notice does in the main window. */
export async function handleNotice(notice: ChannelNotification): Promise<void> {
  if (notice.type === 'logout') {
    const { title, message } = notice as { title: string; message: string };
    toast.info(title, { description: message });
    setTimeout(() => { void navigate({ name: 'post-logout', query: { quitApp: 'false', forced: 'true' } }); }, LOGOUT_DELAY_MS);
    return;
  }
  const change = notice as Exclude<ChannelNotification, { type: 'logout' }>;
  const d = change.data ?? ({} as ActionData);
  if (typeof d?.message === 'string' && /CMPCODE-\d+/.test(d.message)) {
    const found = await resolveCmpCodeName(d.message);
    if (found) d.message = putCompanyName(d.message, found);
  }
  // A notice that just arrived is unread: without `read_at` the feed would count it as read.
  useActionStore().actions.unshift({ read_at: null, ...change } as unknown as Action);
  if (d.action_user === useUserStore().user?.name) return;
  switch (d.model_type) {
    case 'Category':
      await categoryNotice(d);
      break;
    case 'Target':
      await targetNotice(d);
      break;
    case 'User':
      toast.info(d.title, { description: noticeText(d.message) });
      break;
    default:
      break;
  }
}

/** State of the module, for tests and diagnostics. */
export function realtimeState(): { initialised: boolean; listening: boolean; connected: boolean; subscribed: boolean } {
  const subscription = (channel as unknown as { subscription?: { subscribed?: boolean; subscriptionPending?: boolean } } | null)?.subscription;
  return {
    initialised,
    listening,
    connected: client?.connector.pusher.connection.state === 'connected',
    subscribed: subscription?.subscribed === true,
  };
}
