// The accounting database's connection settings, their ODBC connection string, and the
// hand-over to the native connector and to the web service.
import { defineStore } from 'pinia';
import { computed, reactive } from 'vue';
import { settings } from '@/settings';
import { apiHeaders, apiUrl, checkConnection, getConnectionString, openConnection, shellFetch, useUserStore } from '@/shell';

export interface ConnectionSettings {
  driver: string;
  host: string;
  port: string;
  username: string;
  password: string;
  database: string;
}

export const CONNECTION_FIELDS = ['driver', 'host', 'port', 'username', 'password', 'database'] as const;

export type ConnectionField = (typeof CONNECTION_FIELDS)[number];

const BRACED = /^\{(?:[^}]|\}\})*\}$/;

/** ODBC's braced form of a value: "{" + value with "}" doubled + "}". */
export function braced(value: string): string {
  return `{${value.replace(/}/g, '}}')}}`;
}

/**
 * A value as it goes into the string: as held, unless ";", "{" or "}" would change the
 * string's pairs; such a value is written in the braced form. The driver name already
 * carries its braces and is written as it is when it is in that form.
 */
function pairValue(value: string, alreadyBracedAllowed = false): string {
  if (!/[;{}]/.test(value)) return value;
  if (alreadyBracedAllowed && BRACED.test(value)) return value;
  return braced(value);
}

export function buildConnectionString(fields: ConnectionSettings, trustServerCertificate: boolean): string {
  const server = fields.port === '' || fields.port === undefined || fields.port === null
    ? fields.host
    : `${fields.host},${fields.port}`;
  const pairs: [string, string][] = [
    ['Driver', pairValue(fields.driver, true)],
    ['Server', pairValue(server)],
    ['Database', pairValue(fields.database)],
    ['Uid', pairValue(fields.username)],
    ['Pwd', pairValue(fields.password)],
    ['Encrypt', 'YES'],
    ['TrustServerCertificate', trustServerCertificate ? 'YES' : 'NO'],
  ];
  return pairs.map(([key, value]) => `${key}=${value};`).join('');
}

/**
 * The pairs of a connection string, later keys winning. A value in the braced form is read
 * whole (its ";" included); `raw` keeps it as written, `value` without the braces.
 */
export function parseConnectionString(text: string): Map<string, { raw: string; value: string }> {
  const pairs = new Map<string, { raw: string; value: string }>();
  let i = 0;
  while (i < text.length) {
    let end = text.indexOf(';', i);
    const eq = text.indexOf('=', i);
    if (eq >= 0 && (end < 0 || eq < end)) {
      const key = text.slice(i, eq);
      let raw: string;
      let value: string;
      if (text[eq + 1] === '{') {
        // braced value: up to the first "}" that is not doubled
        let j = eq + 2;
        let inner = '';
        let closed = false;
        while (j < text.length) {
          if (text[j] === '}') {
            if (text[j + 1] === '}') { inner += '}'; j += 2; continue; }
            closed = true;
            break;
          }
          inner += text[j++];
        }
        if (closed) {
          end = text.indexOf(';', j);
          raw = text.slice(eq + 1, j + 1);
          value = inner;
        } else {
          raw = text.slice(eq + 1, end < 0 ? text.length : end);
          value = raw;
        }
      } else {
        raw = text.slice(eq + 1, end < 0 ? text.length : end);
        value = raw;
      }
      if (key !== '' && raw !== '') pairs.set(key, { raw, value });
    }
    if (end < 0) break;
    i = end + 1;
  }
  return pairs;
}

/** The six fields read back from a connection string; a missing key gives the empty text. */
export function settingsFromConnectionString(text: string): ConnectionSettings {
  const pairs = parseConnectionString(text);
  const server = pairs.get('Server')?.value ?? '';
  const comma = server.indexOf(',');
  return {
    driver: pairs.get('Driver')?.raw ?? '',
    host: comma < 0 ? server : server.slice(0, comma),
    port: comma < 0 ? '' : server.slice(comma + 1),
    username: pairs.get('Uid')?.value ?? '',
    password: pairs.get('Pwd')?.value ?? '',
    database: pairs.get('Database')?.value ?? '',
  };
}

/** What a refused driver name gives the caller; the reason goes to the console. */
export const DRIVER_REFUSED = 'Failed to connect to the database using the connection string';

/**
 * Whether `driver` (with its braces, as the settings form offers it) is one of the
 * installation's ODBC driver names, or empty. Any other value would have the driver manager
 * load whatever library it names.
 */
export function isAcceptedDriver(driver: string): boolean {
  return driver === '' || (settings.ODBC_DRIVERS ?? []).some((name) => driver === `{${name}}`);
}

export const useDatabaseSettingsStore = defineStore('databaseSettings', () => {
  const databaseSettings = reactive<ConnectionSettings>({
    driver: '', host: '', port: '', username: '', password: '', database: '',
  });

  const connectionString = computed(() =>
    buildConnectionString(databaseSettings, settings.DB_TRUST_SERVER_CERTIFICATE === true));

  const isDatabaseSettingsLoaded = computed(() =>
    databaseSettings.host !== '' && databaseSettings.driver !== '' && databaseSettings.username !== ''
    && databaseSettings.password !== '' && databaseSettings.database !== '');

  /**
   * Merges the given fields (missing or null keep their value), then stores the string natively.
   * A driver that the installation does not accept is refused with DRIVER_REFUSED.
   */
  function mergeSettings(fields: Partial<Record<ConnectionField, string | null | undefined>>): void {
    const driver = fields?.driver;
    if (driver !== undefined && driver !== null && !isAcceptedDriver(String(driver))) {
      // Nothing is merged or stored: the settings stay as they were.
      console.error('Refused database settings:', `the driver ${JSON.stringify(String(driver)).slice(0, 200)} is not one this installation accepts`);
      throw new Error(DRIVER_REFUSED);
    }
    for (const key of CONNECTION_FIELDS) {
      const value = fields?.[key];
      if (value !== undefined && value !== null) databaseSettings[key] = String(value);
    }
  }

  async function setDatabaseSettings(fields: Partial<Record<ConnectionField, string | null | undefined>>): Promise<void> {
    mergeSettings(fields);
    await openConnection(connectionString.value);
  }

  /** Tests the string held natively; on success stores the current string again. */
  async function isDatabaseCredentialsValid(): Promise<boolean> {
    let valid = false;
    try {
      valid = (await checkConnection()) === true;
    } catch {
      valid = false;
    }
    if (valid) await openConnection(connectionString.value);
    return valid;
  }

  /** Registers the six fields with the web service; the response is returned unread. */
  function createDatabaseSettings(): Promise<Response> {
    const userStore = useUserStore();
    const body: ConnectionSettings = {
      driver: databaseSettings.driver,
      host: databaseSettings.host,
      port: databaseSettings.port,
      username: databaseSettings.username,
      password: databaseSettings.password,
      database: databaseSettings.database,
    };
    return shellFetch(apiUrl('/api/database-settings'), {
      method: 'POST',
      headers: apiHeaders(userStore.token),
      body: JSON.stringify(body),
    });
  }

  /** Fills the fields from the string the native side holds (secondary windows). */
  async function setDatabaseSettingsFromConnectionString(): Promise<void> {
    try {
      const text = await getConnectionString();
      if (!text) return;
      // The string is in force already: storing it again would close the connections kept for
      // it, which the other windows' statements (and this window's first ones) are using.
      mergeSettings(settingsFromConnectionString(text));
    } catch (error) {
      console.error('Failed to get connection string:', error);
    }
  }

  return {
    databaseSettings,
    connectionString,
    isDatabaseSettingsLoaded,
    setDatabaseSettings,
    isDatabaseCredentialsValid,
    createDatabaseSettings,
    setDatabaseSettingsFromConnectionString,
  };
});
