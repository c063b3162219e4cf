// The shell's path service.
import { invoke } from './core';

export type DirectoryKind = 'AppLocalData' | 'AppData' | 'Download' | 'Home';

/** Resolves a directory kind to an absolute path of this machine. */
export function resolveDirectory(kind: DirectoryKind): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: kind });
}

/** Joins path parts with this system's separator. */
export function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}
