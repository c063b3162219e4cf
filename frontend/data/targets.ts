// The office's financial targets with their notifications (kept by the web service), and their
// evaluation against the target metrics of the accounting database.
import { defineStore } from 'pinia';
import { computed, ref, toRaw } from 'vue';
import { z } from 'zod';
import {
  emitEvent, notifyException, notifyRefusal, toast, useUserStore,
  TARGET_CREATED, TARGET_UPDATED, TARGETS_UPDATED,
} from '@/shell';
import { anyReply, apiCall, failedOutcome, type ApiResult, type LoadOutcome } from '@/shell/api';
import type { TargetMetricsRow } from './statements/targetMetrics';
import { targetListSchema, targetNotificationSchema, targetSchema } from './targetSchema';

export { targetListSchema, targetNotificationSchema, targetSchema };

export type TargetType = 'relational' | 'thresholded';

export interface TargetNotification {
  id: number;
  target_id: number;
  title: string;
  message: string;
  is_achieve: boolean;
  is_active: boolean;
  notify_from: string;
  /** Set when the notification fires. */
  CMPCODE?: number;
  type?: string;
}

export interface Target {
  id: number;
  CMPCODE: number;
  name: string;
  type: TargetType | string;
  field: string;
  value: number | string;
  is_smaller: boolean;
  notifications: TargetNotification[];
  /** Set by evaluation. */
  currently_achieved?: boolean;
}

export type NewTarget = Pick<Target, 'CMPCODE' | 'name' | 'type' | 'field' | 'value' | 'is_smaller'>;

export type NewTargetNotification = Pick<TargetNotification, 'title' | 'message' | 'is_achieve' | 'is_active' | 'notify_from'>;

export const CURRENT_VALUE_MARK = ' Τρέχουσα τιμή';

const percent = new Intl.NumberFormat('el-GR', { style: 'percent', minimumFractionDigits: 0, maximumFractionDigits: 2 });
const euros = new Intl.NumberFormat('el-GR', {
  style: 'currency', currency: 'EUR', minimumFractionDigits: 0, maximumFractionDigits: 2,
});

/** Metrics rows' fields that hold a fraction (shown as a percentage), besides the relational ones. */
const PERCENT_FIELDS: ReadonlySet<string> = new Set(['gross_profit_percent']);

/** The current value as a notification shows it: a percentage for relational targets and fraction fields, euros otherwise. */
export function formatCurrentValue(type: string, value: number, field?: string | null): string {
  return type === 'relational' || (field != null && PERCENT_FIELDS.has(field)) ? percent.format(value) : euros.format(value);
}

/** The message with exactly one current-value suffix, the given one. */
export function withCurrentValue(message: string | null | undefined, type: string, value: number, field?: string | null): string {
  const text = message ?? '';
  const at = text.indexOf(CURRENT_VALUE_MARK);
  const base = at >= 0 ? text.slice(0, at) : text;
  return `${base}${CURRENT_VALUE_MARK}: <strong>${formatCurrentValue(type, value, field)}</strong>`;
}

export interface TargetTests {
  achieved: boolean;
  notAchieved: boolean;
}

/** The achievement and non-achievement tests; both hold when the value equals the goal. */
export function targetTests(target: Pick<Target, 'type' | 'value' | 'is_smaller'>, current: unknown): TargetTests {
  const goal = Number.parseFloat(String(target.value));
  if (typeof current !== 'number' || Number.isNaN(current) || Number.isNaN(goal)) {
    return { achieved: false, notAchieved: false };
  }
  const atMost = target.type === 'relational' ? goal < 0 : target.is_smaller === true;
  return atMost
    ? { achieved: current <= goal, notAchieved: current >= goal }
    : { achieved: current >= goal, notAchieved: current <= goal };
}

function startOfDay(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** The calendar day (local time) of a date text; null when it cannot be read. */
export function localDay(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const plain = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const date = plain ? new Date(Number(plain[1]), Number(plain[2]) - 1, Number(plain[3])) : new Date(text);
  return Number.isNaN(date.getTime()) ? null : startOfDay(date);
}

/**
 * Evaluates one target against its metrics row: sets `currently_achieved`, rewrites the
 * messages of the notifications that fire and returns them.
 */
export function evaluateTarget(target: Target, row: TargetMetricsRow, now: Date): TargetNotification[] {
  const current = (row as unknown as Record<string, unknown>)[target.field];
  const tests = targetTests(target, current);
  target.currently_achieved = tests.achieved;
  if (target.type !== 'relational' && target.type !== 'thresholded') return [];
  const today = startOfDay(now);
  const fired: TargetNotification[] = [];
  for (const notification of target.notifications ?? []) {
    if (notification.is_active !== true) continue;
    const from = localDay(notification.notify_from);
    if (from === null || from > today) continue;
    if (!(notification.is_achieve ? tests.achieved : tests.notAchieved)) continue;
    notification.message = withCurrentValue(notification.message, target.type, current as number, target.field);
    notification.CMPCODE = target.CMPCODE;
    notification.type = target.type;
    fired.push(notification);
  }
  return fired;
}

const FAILURE = {
  loadTargets: 'Δεν είναι δυνατή η φόρτωση των στόχων.',
  createTarget: 'Δεν είναι δυνατή η προσθήκη του στόχου.',
  updateTarget: 'Δεν είναι δυνατή η ενημέρωση του στόχου.',
  deleteTarget: 'Δεν είναι δυνατή η αφαίρεση του στόχου.',
  createTargetNotification: 'Δεν είναι δυνατή η προσθήκη της ειδοποίησης.',
  updateTargetNotification: 'Δεν είναι δυνατή η ενημέρωση της ειδοποίησης.',
  deleteTargetNotification: 'Δεν είναι δυνατή η αφαίρεση της ειδοποίησης.',
};

export const useTargetsStore = defineStore('targets', () => {
  const targets = ref<Target[]>([]);
  const notificationsToTrigger = ref<TargetNotification[]>([]);
  const lastCheck = ref<Date | null>(null);
  /** Whether the list came from the web service in this window (an empty list is then true). */
  const loaded = ref(false);

  const achieveNotificationsToTrigger = computed(() => notificationsToTrigger.value.filter((n) => n.is_achieve === true));
  const nonAchieveNotificationsToTrigger = computed(() => notificationsToTrigger.value.filter((n) => n.is_achieve === false));

  /** One call; an exception is thrown, a refusal and a success are handed back. */
  async function request<T>(method: string, path: string, schema: z.ZodType<T, z.ZodTypeDef, unknown>, body?: unknown): Promise<Exclude<ApiResult<T>, { kind: 'exception' }>> {
    const result = await apiCall(path, { method, token: useUserStore().token, body, schema });
    if (result.kind === 'exception') throw result.error;
    return result;
  }

  function findTarget(id: number): Target {
    const target = targets.value.find((t) => t.id === id);
    if (!target) throw new Error(`target ${id} is not loaded`);
    return target;
  }

  // The customer store and its statements come with the first evaluation, not with the window's
  // first screen.
  async function metrics(codes: number[]): Promise<TargetMetricsRow[]> {
    const { useCustomerStore } = await import('./customerStore');
    return useCustomerStore().getTargetMetrics(codes);
  }

  async function checkAllTargets(): Promise<void> {
    const started = new Date();
    // Without targets nothing is asked. Targets without notifications are still evaluated: their
    // cards show whether they are achieved.
    if (targets.value.length === 0) {
      notificationsToTrigger.value = [];
      lastCheck.value = started;
      return;
    }
    const codes = [...new Set(targets.value.map((t) => t.CMPCODE))];
    const rows = await metrics(codes);
    const now = new Date();
    const fired: TargetNotification[] = [];
    for (const target of targets.value) {
      const row = rows.find((r) => r.CMPCODE === target.CMPCODE);
      if (!row) continue;
      fired.push(...evaluateTarget(target, row, now));
    }
    notificationsToTrigger.value = fired;
    lastCheck.value = new Date();
  }

  async function checkTarget(target: Target, returnOnly = false): Promise<Target | undefined> {
    const started = new Date();
    const rows = await metrics([target.CMPCODE]);
    const row = rows.find((r) => r.CMPCODE === target.CMPCODE);
    if (!row) return returnOnly ? target : undefined;
    const fired = evaluateTarget(target, row, started);
    notificationsToTrigger.value = [
      ...notificationsToTrigger.value.filter((n) => n.target_id !== target.id),
      ...fired,
    ];
    lastCheck.value = started;
    if (returnOnly) return target;
    const index = targets.value.findIndex((t) => t.id === target.id);
    if (index >= 0) targets.value[index] = target;
    return undefined;
  }

  function getCMPTargets(code: number | string): Target[] {
    return targets.value.filter((t) => Number(t.CMPCODE) === Number(code));
  }

  /** Never rejects; tells how the load ended. */
  async function loadTargets(): Promise<LoadOutcome> {
    const result = await apiCall('/api/targets', { token: useUserStore().token, schema: targetListSchema });
    if (result.kind === 'success') {
      targets.value = result.data;
      loaded.value = true;
      return 'loaded';
    }
    if (result.kind === 'refusal') notifyRefusal(FAILURE.loadTargets);
    else notifyException(result.error, FAILURE.loadTargets);
    return failedOutcome(result);
  }

  async function createTarget(target: NewTarget, notifications: NewTargetNotification[] = []): Promise<Target | undefined> {
    try {
      const result = await request('POST', '/api/targets', targetSchema, {
        CMPCODE: target.CMPCODE,
        name: target.name,
        type: target.type,
        field: target.field,
        value: target.value,
        is_smaller: target.is_smaller,
        notifications: notifications.map((n) => ({
          title: n.title, message: n.message, is_achieve: n.is_achieve, is_active: n.is_active, notify_from: n.notify_from,
        })),
      });
      if (result.kind === 'refusal') {
        notifyRefusal(FAILURE.createTarget);
        return undefined;
      }
      toast.success('Επιτυχής προσθήκη στόχου', { description: 'Ο στόχος προστέθηκε επιτυχώς και η λίστα ενημερώθηκε.' });
      targets.value.push(result.data);
      const created = targets.value[targets.value.length - 1];
      await checkTarget(created);
      const evaluated = targets.value.find((t) => t.id === created.id) ?? created;
      emitEvent(TARGET_CREATED, toRaw(evaluated));
      return evaluated;
    } catch (error) {
      notifyException(error, FAILURE.createTarget);
      return undefined;
    }
  }

  async function updateTarget(target: Partial<Target> & { id: number }): Promise<void> {
    try {
      const result = await request('PUT', `/api/targets/${target.id}`, targetSchema, target);
      if (result.kind === 'refusal') {
        notifyRefusal(FAILURE.updateTarget);
        return;
      }
      const reply = result.data;
      const index = targets.value.findIndex((t) => t.id === reply.id);
      let updated: Target = reply;
      if (index >= 0) {
        targets.value[index] = reply;
        updated = targets.value[index];
      }
      await checkTarget(updated);
      emitEvent(TARGET_UPDATED, toRaw(targets.value.find((t) => t.id === reply.id) ?? updated));
      toast.success('Επιτυχής ενημέρωση στόχου', { description: 'Ο στόχος ενημερώθηκε επιτυχώς και η λίστα ενημερώθηκε.' });
    } catch (error) {
      notifyException(error, FAILURE.updateTarget);
    }
  }

  async function deleteTarget(target: Pick<Target, 'id'>): Promise<void> {
    try {
      const result = await request('DELETE', `/api/targets/${target.id}`, anyReply);
      if (result.kind === 'refusal') {
        notifyRefusal(FAILURE.deleteTarget);
        return;
      }
      targets.value = targets.value.filter((t) => t.id !== target.id);
      await checkAllTargets();
      emitEvent(TARGETS_UPDATED, toRaw(targets.value).map((t) => toRaw(t)));
      toast.success('Επιτυχής αφαίρεση στόχου', { description: 'Ο στόχος αφαιρέθηκε επιτυχώς και η λίστα ενημερώθηκε.' });
    } catch (error) {
      notifyException(error, FAILURE.deleteTarget);
    }
  }

  /** Re-evaluates a target after a change to its notifications, then tells the other windows. */
  async function afterNotificationChange(target: Target): Promise<void> {
    await checkTarget(target);
    emitEvent(TARGET_UPDATED, toRaw(targets.value.find((t) => t.id === target.id) ?? target));
  }

  async function createTargetNotification(targetId: number, notification: NewTargetNotification): Promise<void> {
    try {
      const result = await request('POST', `/api/targets/${targetId}/notifications`, targetNotificationSchema, {
        title: notification.title,
        message: notification.message,
        is_achieve: notification.is_achieve,
        is_active: notification.is_active,
        notify_from: notification.notify_from,
      });
      if (result.kind === 'refusal') {
        notifyRefusal(FAILURE.createTargetNotification);
        return;
      }
      const reply = result.data;
      const target = findTarget(targetId);
      (target.notifications ??= []).push(reply);
      await afterNotificationChange(target);
      toast.success('Επιτυχής προσθήκη ειδοποίησης', { description: 'Η ειδοποίηση προστέθηκε επιτυχώς και ο στόχος ενημερώθηκε.' });
    } catch (error) {
      notifyException(error, FAILURE.createTargetNotification);
    }
  }

  async function updateTargetNotification(notification: Partial<TargetNotification> & { id: number; target_id: number }): Promise<void> {
    try {
      const result = await request('PUT', `/api/targets/${notification.target_id}/notifications/${notification.id}`, targetNotificationSchema, notification);
      if (result.kind === 'refusal') {
        notifyRefusal(FAILURE.updateTargetNotification);
        return;
      }
      const reply = result.data;
      const target = findTarget(notification.target_id);
      const index = (target.notifications ?? []).findIndex((n) => n.id === notification.id);
      if (index < 0) throw new Error(`notification ${notification.id} is not loaded`);
      target.notifications[index] = reply;
      await afterNotificationChange(target);
      toast.success('Επιτυχής ενημέρωση ειδοποίησης', { description: 'Η ειδοποίηση ενημερώθηκε επιτυχώς και ο στόχος ενημερώθηκε.' });
    } catch (error) {
      notifyException(error, FAILURE.updateTargetNotification);
    }
  }

  async function deleteTargetNotification(notification: Pick<TargetNotification, 'id' | 'target_id'>): Promise<void> {
    try {
      const result = await request('DELETE', `/api/targets/${notification.target_id}/notifications/${notification.id}`, anyReply);
      if (result.kind === 'refusal') {
        notifyRefusal(FAILURE.deleteTargetNotification);
        return;
      }
      const target = findTarget(notification.target_id);
      target.notifications = (target.notifications ?? []).filter((n) => n.id !== notification.id);
      notificationsToTrigger.value = notificationsToTrigger.value
        .filter((n) => !(n.id === notification.id && n.target_id === notification.target_id));
      await afterNotificationChange(target);
      toast.success('Επιτυχής αφαίρεση ειδοποίησης', { description: 'Η ειδοποίηση αφαιρέθηκε επιτυχώς και ο στόχος ενημερώθηκε.' });
    } catch (error) {
      notifyException(error, FAILURE.deleteTargetNotification);
    }
  }

  return {
    targets, loaded, notificationsToTrigger, lastCheck, achieveNotificationsToTrigger, nonAchieveNotificationsToTrigger,
    loadTargets, createTarget, updateTarget, deleteTarget,
    createTargetNotification, updateTargetNotification, deleteTargetNotification,
    getCMPTargets, checkAllTargets, checkTarget,
  };
});
