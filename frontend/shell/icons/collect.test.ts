import { describe, expect, it } from 'vitest';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import { bundleIcons, collectFrontendIcons, findIconNames } from './collect';
import { routeTable } from '../router/table';
import lucide from '@iconify-json/lucide/icons.json';

const frontendDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

describe('icon extraction', () => {
  it('finds quoted names of known sets only', () => {
    const found = findIconNames(
      [`<Icon icon="lucide:bell" /> { icon: 'mdi:cash-register' } \`lucide:user\``, `"http://localhost:8080" "unknown:thing" 'lucide:Bad'`],
      ['lucide', 'mdi'],
    );
    expect(Object.fromEntries([...found].map(([p, s]) => [p, [...s].sort()]))).toEqual({
      lucide: ['bell', 'user'], mdi: ['cash-register'],
    });
  });

  it('bundles just the named drawings and drops names the set lacks', () => {
    const [set] = bundleIcons(new Map([['lucide', new Set(['bell', 'no-such-icon'])]]), () => lucide);
    expect(set.prefix).toBe('lucide');
    expect(Object.keys(set.icons)).toEqual(['bell']);
    expect(set.icons.bell.body).toContain('<path');
  });

  it('bundles every icon of the route table from the front end\'s own sources', () => {
    const bundled = new Set(collectFrontendIcons(frontendDir).flatMap((c) => Object.keys(c.icons).map((n) => `${c.prefix}:${n}`)));
    const named = routeTable.flatMap((r) => [r, ...(r.children ?? [])]).map((r) => r.meta.icon).filter(Boolean);
    expect(named.filter((n) => !bundled.has(n!))).toEqual([]);
  });
});
