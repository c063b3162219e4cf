// The shell's persistent key-value store: one JSON record per file.
import { invoke } from './core';

export interface KeyValueStore {
  readonly path: string;
  get<T>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

/**
 * A handle on the store file at `path`. Making the handle touches nothing: the shell
 * opens and reads the file on the handle's first operation.
 */
export function storeHandle(path: string): KeyValueStore {
  let rid: Promise<number> | undefined;
  const resource = () => (rid ??= invoke<number>('plugin:store|load', { path }));
  return {
    path,
    async get<T>(key: string) {
      const [value, exists] = await invoke<[T, boolean]>('plugin:store|get', { rid: await resource(), key });
      return exists ? value : undefined;
    },
    async set(key: string, value: unknown) {
      await invoke('plugin:store|set', { rid: await resource(), key, value });
    },
    async save() {
      await invoke('plugin:store|save', { rid: await resource() });
    },
  };
}
