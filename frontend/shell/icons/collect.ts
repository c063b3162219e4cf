// Build-time icon extraction: finds the set-qualified icon names written in the front
// end's sources and bundles just those drawings from the installed @iconify-json sets,
// so the page never loads an icon over the network.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { getIcons } from '@iconify/utils';
import type { IconifyJSON } from '@iconify/types';
import type { Plugin } from 'vite';

const require = createRequire(import.meta.url);

const SOURCE = /\.(ts|vue|js)$/;
const SKIP_DIRS = new Set(['node_modules', 'dist', '.git']);
const NAME = /["'`]([a-z0-9]+(?:-[a-z0-9]+)*):([a-z0-9]+(?:-[a-z0-9]+)*)["'`]/g;

/** Prefixes of the icon sets installed as @iconify-json packages. */
export function installedSets(nodeModules: string): string[] {
  try {
    return readdirSync(join(nodeModules, '@iconify-json')).sort();
  } catch {
    return [];
  }
}

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir)) {
    if (SKIP_DIRS.has(entry) || entry.startsWith('.')) continue;
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) sourceFiles(path, out);
    else if (SOURCE.test(entry) && !entry.endsWith('.test.ts')) out.push(path);
  }
  return out;
}

/** Icon names (prefix -> names) of the known sets found in `texts`. */
export function findIconNames(texts: Iterable<string>, prefixes: Iterable<string>): Map<string, Set<string>> {
  const known = new Set(prefixes);
  const found = new Map<string, Set<string>>();
  for (const text of texts) {
    for (const [, prefix, name] of text.matchAll(NAME)) {
      if (!known.has(prefix)) continue;
      if (!found.has(prefix)) found.set(prefix, new Set());
      found.get(prefix)!.add(name);
    }
  }
  return found;
}

/** The drawings of the named icons, one partial collection per set; unknown names are dropped. */
export function bundleIcons(names: Map<string, Set<string>>, load: (prefix: string) => IconifyJSON): IconifyJSON[] {
  const collections: IconifyJSON[] = [];
  for (const [prefix, set] of [...names].sort(([a], [b]) => a.localeCompare(b))) {
    const subset = getIcons(load(prefix), [...set].sort(), false);
    if (subset && Object.keys(subset.icons).length > 0) collections.push(subset);
  }
  return collections;
}

function loadInstalledSet(prefix: string): IconifyJSON {
  return require(`@iconify-json/${prefix}/icons.json`) as IconifyJSON;
}

export function collectFrontendIcons(frontendDir: string): IconifyJSON[] {
  const prefixes = installedSets(resolve(frontendDir, '..', 'node_modules'));
  const texts = sourceFiles(frontendDir).map((file) => readFileSync(file, 'utf8'));
  return bundleIcons(findIconNames(texts, prefixes), loadInstalledSet);
}

const VIRTUAL_ID = 'virtual:tabulexa-icons';
const RESOLVED_ID = '\0' + VIRTUAL_ID;

/** Vite plugin serving `virtual:tabulexa-icons`: the default export is the list of collections. */
export function iconsPlugin(frontendDir: string): Plugin {
  return {
    name: 'tabulexa-icons',
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : undefined;
    },
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      return `export default ${JSON.stringify(collectFrontendIcons(frontendDir))};`;
    },
  };
}
