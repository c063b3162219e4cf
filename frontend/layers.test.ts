// @vitest-environment node
// The front end's areas only import downwards: shell < data < auth < customer, office, admin
// (the last three side by side, none importing another). An area reaches a higher one only
// through a glob over a file name every area may give (`../*/routes.ts`), never by naming it;
// and no module but a test file imports the stand-in service (devtools/). Test files may put
// any modules together.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, posix, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const LEVEL: Record<string, number> = { shell: 0, data: 1, auth: 2, customer: 3, office: 3, admin: 3 };
const OUTSIDE_FRONTEND = ['devtools'];

/** Every module specifier of a source text, with how it is written. */
export function specifiers(source: string): { spec: string; glob: boolean }[] {
  const found: { spec: string; glob: boolean }[] = [];
  const plain = [
    /\b(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const pattern of plain) for (const m of source.matchAll(pattern)) found.push({ spec: m[1], glob: false });
  for (const m of source.matchAll(/import\.meta\.glob\s*(?:<[^()]*?>)?\s*\(\s*(\[[^\]]*\]|['"][^'"]+['"])/g)) {
    for (const s of m[1].matchAll(/['"]([^'"]+)['"]/g)) if (!s[1].startsWith('!')) found.push({ spec: s[1], glob: true });
  }
  return found;
}


/**
 * The imports that break the layers, as "file: specifier" lines. `files` maps paths relative
 * to the repository root ("frontend/shell/x.ts") to their source text.
 */
export function upwardImports(files: Record<string, string>): string[] {
  const faults: string[] = [];
  for (const [path, source] of Object.entries(files)) {
    const [, area] = path.split('/');
    if (!(area in LEVEL) || path.endsWith('.test.ts')) continue;
    for (const { spec, glob } of specifiers(source)) {
      let target: string;
      if (spec.startsWith('@/')) target = posix.join('frontend', spec.slice(2));
      else if (spec.startsWith('.')) target = posix.join(posix.dirname(path), spec);
      else continue;
      const [top, segment] = target.split('/');
      // A glob's folder may name areas among others ("{data,auth}"); "*" names none.
      const named = glob ? Object.keys(LEVEL).filter((a) => segment !== '*' && new RegExp(`\\b${a}\\b`).test(segment)) : [segment];
      const fault = top !== 'frontend'
        ? OUTSIDE_FRONTEND.includes(top)
        : named.some((a) => a !== area && a in LEVEL && LEVEL[a] >= LEVEL[area]);
      if (fault) faults.push(`${path}: ${spec}`);
    }
  }
  return faults;
}

function sources(root: string): Record<string, string> {
  const files: Record<string, string> = {};
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name === 'node_modules' || entry.name === 'dist') continue;
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.(ts|vue)$/.test(entry.name)) files[relative(root, path).split('\\').join('/')] = readFileSync(path, 'utf8');
    }
  };
  walk(join(root, 'frontend'));
  return files;
}

describe('front-end layers', () => {
  it('no module imports a higher or neighbouring area, or the stand-in service', () => {
    const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
    const files = sources(root);
    expect(files['frontend/shell/main.ts']).toBeDefined();
    expect(upwardImports(files)).toEqual([]);
  });

  it.each([
    ['a static import of a higher area', 'frontend/shell/a.ts', "import { useCustomerStore } from '@/data/customerStore';", true],
    ['a type import by a relative path', 'frontend/shell/layouts/A.vue', "<script setup lang=\"ts\">\nimport type { Target } from '../../data/targets';\n</script>", true],
    ['a re-export', 'frontend/data/index.ts', "export { useDatabaseSettingsStore } from '@/auth/databaseSettings';", true],
    ['a dynamic import', 'frontend/auth/a.ts', "const view = () => import('@/office/search/Search.vue');", true],
    ['a neighbouring area', 'frontend/office/a.ts', "import { x } from '@/admin/users/users';", true],
    ['a glob naming a higher area', 'frontend/shell/a.ts', "import.meta.glob(['../data/targets*.ts', '!**/*.test.ts'], { eager: true });", true],
    ['a glob naming areas in braces', 'frontend/shell/stores/a.ts', "import.meta.glob('../../{auth,data}/*Settings.ts');", true],
    ['the stand-in service from a test helper', 'frontend/shell/testing/a.ts', "import { vi } from 'vitest';\nimport { startService } from '../../../devtools/service/server';", true],
    ['a lower area', 'frontend/customer/a.ts', "import { useCustomerStore } from '@/data/customerStore';\nimport { toast } from '@/shell';", false],
    ['its own area and the settings', 'frontend/data/a.ts', "import { x } from './sql/values';\nimport { settings } from '../settings';", false],
    ['a glob over every area', 'frontend/shell/a.ts', "const m = import.meta.glob<Record<string, unknown>>('../*/shellServices.ts', { eager: true });", false],
    ['a test file', 'frontend/shell/a.test.ts', "import { useTargetsStore } from '@/data/targets';", false],
  ])('%s', (_name, path, source, faulty) => {
    expect(upwardImports({ [path]: source })).toHaveLength(faulty ? 1 : 0);
  });
});
