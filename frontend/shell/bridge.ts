// The program's own native commands, and the local key-value store file.
import { invoke, invokeForJson, joinPath, resolveDirectory, storeHandle, type KeyValueStore } from './native';

export type { KeyValueStore } from './native';

export type QueryRecord = Record<string, unknown>;

/** True when the internet is reachable; the command never fails. */
export function checkOnline(): Promise<boolean> {
  return invoke<boolean>('check_online');
}

/**
 * Runs one statement on the accounting database and parses its JSON reply.
 * A text reply is parsed whatever its shape ("[]" stays an empty list even when
 * `single` is set); a reply that is not text gives [] (or {} with `single`).
 * A refusal rejects with the native error text; a reply that is not JSON rejects
 * with the parse error.
 */
export async function runSqlQuery<T = any>(query: string, single = false): Promise<T> {
  // The reply text is parsed once, as it is: by the web process as it takes the body where it
  // can (faster than a string and JSON.parse in the page, bench/page), else from the command's
  // reply string.
  const reply = await invokeForJson('execute_sql_query', { query });
  if ('json' in reply) return reply.json as T;
  return (single ? {} : []) as T;
}

/** True when a connection can be opened with the stored connection string. */
export function checkConnection(): Promise<boolean> {
  return invoke<boolean>('check_connection');
}

export async function openConnection(connectionString: string): Promise<void> {
  await invoke('open_connection', { connectionString });
}

/** The stored connection string; rejects with "No connection string set" before one is stored. */
export function getConnectionString(): Promise<string> {
  return invoke<string>('get_connection_string');
}

export async function setToken(token: string): Promise<void> {
  await invoke('set_token', { token });
}

/** The token held natively; "" while none was ever set. */
export function getToken(): Promise<string> {
  return invoke<string>('get_token');
}

export const LOCAL_STORE_FILE = 'store.bin';

let localStore: Promise<KeyValueStore> | undefined;

/** This window's one handle on "store.bin" in the application's local data directory. */
export function getLocalStore(): Promise<KeyValueStore> {
  if (!localStore) {
    localStore = (async () => {
      const dir = await resolveDirectory('AppLocalData');
      return storeHandle(await joinPath(dir, LOCAL_STORE_FILE));
    })();
    // A failed resolution is not kept: the next call tries again.
    localStore.catch(() => { localStore = undefined; });
  }
  return localStore;
}
