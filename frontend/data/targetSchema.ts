// The targets and their notifications as the web service sends them. Kept apart from the store,
// which imports the shell: the shell's real-time channel reads targets with this schema, and
// reaching it through the store would make a cycle.
import { z } from 'zod';
import type { Target, TargetNotification } from './targets';

const flag = z.union([z.boolean(), z.number()]);

export const targetNotificationSchema = z.object({
  id: z.number(),
  target_id: z.number(),
  title: z.string().nullable().optional(),
  message: z.string().nullable().optional(),
  is_achieve: flag.optional(),
  is_active: flag.optional(),
  notify_from: z.string().nullable().optional(),
}).passthrough() as unknown as z.ZodType<TargetNotification, z.ZodTypeDef, unknown>;

export const targetSchema = z.object({
  id: z.number(),
  CMPCODE: z.union([z.number(), z.string()]),
  name: z.string(),
  type: z.string(),
  field: z.string().nullable().optional(),
  value: z.union([z.number(), z.string()]).nullable().optional(),
  is_smaller: flag.optional(),
  notifications: z.array(targetNotificationSchema).optional().default([]),
}).passthrough() as unknown as z.ZodType<Target, z.ZodTypeDef, unknown>;

export const targetListSchema = z.array(targetSchema);
