// Credentials of the stand-in real-time application. The key is the one the front end is
// built with; the secret is known only to the stand-in (it signs and checks subscriptions).
import { createHmac, timingSafeEqual } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const TEST_SETTINGS = resolve(dirname(fileURLToPath(import.meta.url)), '../../../config/settings.test.json');

interface RealtimeSettings {
  REALTIME_PORT: string;
  REALTIME_APP_KEY: string;
}

export function realtimeSettings(file = process.env.TABULEXA_SETTINGS ?? TEST_SETTINGS): RealtimeSettings {
  return JSON.parse(readFileSync(file, 'utf8')) as RealtimeSettings;
}

export const REALTIME_TEST_SECRET = process.env.TABULEXA_REALTIME_SECRET ?? 'stand-in-realtime-secret-not-for-production';

export function appKey(): string {
  return realtimeSettings().REALTIME_APP_KEY;
}

/** The subscription signature "<key>:<hex HMAC-SHA256 of socket:channel[:data]>". */
export function signSubscription(socketId: string, channel: string, channelData?: string, key = appKey(), secret = REALTIME_TEST_SECRET): string {
  const text = channelData === undefined ? `${socketId}:${channel}` : `${socketId}:${channel}:${channelData}`;
  return `${key}:${createHmac('sha256', secret).update(text).digest('hex')}`;
}

export function validSignature(auth: unknown, socketId: string, channel: string, channelData?: string, key = appKey(), secret = REALTIME_TEST_SECRET): boolean {
  if (typeof auth !== 'string') return false;
  const want = Buffer.from(signSubscription(socketId, channel, channelData, key, secret));
  const got = Buffer.from(auth);
  return want.length === got.length && timingSafeEqual(want, got);
}

/** Wire name of a user's private channel. */
export function userChannel(userId: number | string): string {
  return `private-App.Models.User.${userId}`;
}
