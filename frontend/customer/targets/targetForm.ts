// The target form's fields, rules and limits, and what saving sends through the targets store.
import { z } from 'zod';
import { CalendarDate, today, getLocalTimeZone } from '@internationalized/date';
import type {
  NewTarget, NewTargetNotification, Target, TargetNotification, TargetType,
} from '@/data/targets';
import { metricOf, metricTable, relationalMetrics, type Metric } from './metrics';
import { buildNotificationTexts } from './notificationTexts';

export interface TargetFormValues {
  name: string;
  value: number | undefined;
  is_smaller?: boolean;
  achievedDate?: string;
  notAchievedDate?: string;
}

/** The rules of the form: the titles it accepts are fixed when the targets tab starts. */
export function targetFormSchema(titles: readonly string[]) {
  const accepted = [...new Set(titles)] as [string, ...string[]];
  return z.object({
    name: z.enum(accepted),
    value: z.number(),
    is_smaller: z.boolean().optional(),
    achievedDate: z.string().optional(),
    notAchievedDate: z.string().optional(),
  });
}

/** The titles the form accepts on a tab: those offered at start that the tab's table knows. */
export function acceptedTitles(type: TargetType, offeredAtStart: readonly Metric[]): string[] {
  const known = new Set(metricTable(type).map((m) => m.title));
  const titles = [...relationalMetrics, ...offeredAtStart].map((m) => m.title);
  return [...new Set(titles)].filter((t) => known.has(t));
}

export interface GoalLimits {
  min: number;
  max: number;
  step: number;
  formatOptions: Intl.NumberFormatOptions;
}

/** Limits, step and format of the goal field for a metric of a type. */
export function goalLimits(type: TargetType, metric: Metric | undefined): GoalLimits {
  const fallback = metricTable(type)[0];
  const m = metric ?? fallback;
  if (type === 'relational') return { min: -10, max: 10, step: 0.01, formatOptions: m.formatOptions };
  return { min: -10_000_000, max: 10_000_000, step: m.step, formatOptions: m.formatOptions };
}

/** The goal field's hint, naming a negative value as the field itself writes it. */
export function goalHint(limits: GoalLimits): string {
  const negative = new Intl.NumberFormat('el-GR', limits.formatOptions).format(-1000);
  return `Εισάγετε την τιμή του στόχου. (Οι αρνητικές τιμές γράφονται με το πρόσημο μείον, π.χ. ${negative})`;
}

/**
 * What the goal field keeps of a typed value: inside the limits, to the precision it shows
 * (hundredths of a point, cents); a typed value is never moved to the buttons' step.
 */
export function clampGoal(value: number, limits: GoalLimits): number {
  const inside = Math.min(limits.max, Math.max(limits.min, value));
  const shown = limits.formatOptions.maximumFractionDigits ?? 2;
  return Number(inside.toFixed(limits.formatOptions.style === 'percent' ? shown + 2 : shown));
}

/** The first day and the last day a notification may start on: today to 31 December of next year. */
export function dateLimits(now: CalendarDate = today(getLocalTimeZone())): { min: CalendarDate; max: CalendarDate } {
  return { min: now, max: new CalendarDate(now.year + 1, 12, 31) };
}

/** The values of a creation form: the selected metric when the tab offers it, else the tab's first. */
export function creationValues(selectedMetric: string, offered: readonly Metric[]): TargetFormValues {
  const name = offered.some((m) => m.title === selectedMetric) ? selectedMetric : (offered[0]?.title ?? selectedMetric);
  return { name, value: 0, is_smaller: false, achievedDate: undefined, notAchievedDate: undefined };
}

function notificationOf(target: Target, achieve: boolean): TargetNotification | undefined {
  return (target.notifications ?? []).find((n) => n.is_achieve === achieve);
}

function dayOf(text: string | undefined): string | undefined {
  return typeof text === 'string' && text.length >= 10 ? text.slice(0, 10) : undefined;
}

/** The values of an editing form: the target's own. */
export function editingValues(target: Target): TargetFormValues {
  const goal = Number(target.value);
  return {
    name: target.name,
    value: Number.isFinite(goal) ? goal : undefined,
    is_smaller: target.is_smaller === true,
    achievedDate: dayOf(notificationOf(target, true)?.notify_from),
    notAchievedDate: dayOf(notificationOf(target, false)?.notify_from),
  };
}

/** The store operations saving uses; each reports its own outcome and never rejects. */
export interface TargetOperations {
  createTarget(target: NewTarget, notifications: NewTargetNotification[]): Promise<unknown>;
  updateTarget(change: Partial<Target> & { id: number }): Promise<unknown>;
  createTargetNotification(targetId: number, notification: NewTargetNotification): Promise<unknown>;
  updateTargetNotification(change: Partial<TargetNotification> & { id: number; target_id: number }): Promise<unknown>;
  deleteTargetNotification(notification: Pick<TargetNotification, 'id' | 'target_id'>): Promise<unknown>;
}

export interface SaveContext {
  type: TargetType;
  CMPCODE: number;
  customerName: string;
}

function fieldOf(type: TargetType, name: string): string {
  const metric = metricOf(type, name);
  if (!metric) throw new Error(`no ${type} metric named ${name}`);
  return metric.valueField;
}

function newNotification(ctx: SaveContext, values: TargetFormValues, achieve: boolean, date: string): NewTargetNotification {
  const texts = buildNotificationTexts({
    type: ctx.type, name: values.name, value: values.value ?? 0, is_smaller: values.is_smaller === true,
    date, customerName: ctx.customerName, achieve,
  });
  return { ...texts, is_achieve: achieve, is_active: true, notify_from: date };
}

/** Creates the target with a notification for each start date given, the achieve one first. */
export async function saveCreation(store: TargetOperations, ctx: SaveContext, values: TargetFormValues): Promise<void> {
  const target: NewTarget = {
    CMPCODE: ctx.CMPCODE,
    name: values.name,
    type: ctx.type,
    field: fieldOf(ctx.type, values.name),
    value: values.value ?? 0,
    is_smaller: ctx.type === 'relational' ? false : values.is_smaller === true,
  };
  const notifications: NewTargetNotification[] = [];
  if (values.achievedDate) notifications.push(newNotification(ctx, values, true, values.achievedDate));
  if (values.notAchievedDate) notifications.push(newNotification(ctx, values, false, values.notAchievedDate));
  await store.createTarget(target, notifications);
}

async function attempt(step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch (error) {
    console.error(error);
  }
}

/**
 * Sends what changed since the form opened: the target's fields, then each kind of notification
 * (start day moved, cleared or newly set). Every call is awaited; one failing leaves the rest to run.
 */
export async function saveEdit(
  store: TargetOperations, ctx: SaveContext, target: Target, initial: TargetFormValues, values: TargetFormValues,
): Promise<void> {
  const field = fieldOf(ctx.type, values.name);
  const isSmaller = values.is_smaller === true;
  if (
    values.name !== initial.name || values.value !== initial.value
    || isSmaller !== (target.is_smaller === true) || field !== target.field
  ) {
    await attempt(() => store.updateTarget({ id: target.id, field, name: values.name, value: values.value ?? 0, is_smaller: isSmaller }));
  }
  const kinds: [boolean, 'achievedDate' | 'notAchievedDate'][] = [[true, 'achievedDate'], [false, 'notAchievedDate']];
  if (kinds.every(([, key]) => values[key] === initial[key])) return;
  for (const [achieve, key] of kinds) {
    const date = values[key];
    const existing = notificationOf(target, achieve);
    if (existing) {
      if (date === initial[key]) continue;
      await attempt(() => (date
        ? store.updateTargetNotification({ id: existing.id, target_id: target.id, notify_from: date })
        : store.deleteTargetNotification({ id: existing.id, target_id: target.id })));
    } else if (date) {
      await attempt(() => store.createTargetNotification(target.id, newNotification(ctx, values, achieve, date)));
    }
  }
}
