// Reads the installation settings file for the Vite and Vitest configurations.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { resolve } from 'node:path';

const root = fileURLToPath(new URL('..', import.meta.url));

export function settingsPath(): string {
  return process.env.TABULEXA_SETTINGS ?? resolve(root, 'config/settings.json');
}

export function frontendSettings(): Record<string, unknown> {
  const all = JSON.parse(readFileSync(settingsPath(), 'utf8')) as Record<string, unknown>;
  const keys = [
    'API_BASE', 'API_TIMEOUT_SECONDS', 'REALTIME_HOST', 'REALTIME_PORT', 'REALTIME_APP_KEY', 'REALTIME_TLS', 'WEBSITE_URL',
    'SUPPORT_EMAIL', 'TERMS_OF_USE_URL', 'PRIVACY_POLICY_URL', 'DB_TRUST_SERVER_CERTIFICATE', 'ODBC_DRIVERS', 'SQL_DIALECT',
  ];
  const picked: Record<string, unknown> = {};
  for (const key of keys) {
    if (!(key in all)) throw new Error(`setting ${key} missing from ${settingsPath()}`);
    picked[key] = all[key];
  }
  return picked;
}
