import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve as resolvePath } from 'node:path';
import { defineComponent, h, nextTick } from 'vue';
import { mount } from '@vue/test-utils';
import { COLOR_MODE_KEY, PALETTES, useColorScheme, type ColorScheme } from './colorMode';
import { applyStoredMode } from './rootMode';
import { firstScreenHead } from '../../firstScreen/snippets';

/** The two that set the mode at start: the page's script, and the copy index.html runs ahead of it. */
const starts = [
  ['the page', () => applyStoredMode()],
  ['index.html', () => new Function(/<script>([\s\S]*?)<\/script>/.exec(firstScreenHead())![1])()],
] as const;

const css = readFileSync(resolvePath(__dirname, '../../../assets/styles/palettes.css'), 'utf8');

/** Declarations per rule selector of the palette sheet. */
function rules(): Map<string, Record<string, string>> {
  const out = new Map<string, Record<string, string>>();
  for (const [, selector, body] of css.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const declarations: Record<string, string> = {};
    for (const [, name, value] of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) declarations[name] = value.trim();
    out.set(selector.replace(/\/\*.*?\*\//gs, '').trim(), declarations);
  }
  return out;
}

/** The value a token takes on the page root, applying the rules in cascade order. */
function resolve(palette: string, mode: 'light' | 'dark'): Record<string, string> {
  const sheet = rules();
  const applied = [':root', ...(mode === 'dark' ? [':root.dark'] : [])];
  if (palette !== 'default') applied.push(`:root[data-theme="${palette}"]`, ...(mode === 'dark' ? [`:root[data-theme="${palette}"].dark`] : []));
  return Object.assign({}, ...applied.map((s) => sheet.get(s) ?? {}));
}

const COLOR_TOKENS = [
  'background', 'foreground', 'card', 'card-foreground', 'popover', 'popover-foreground', 'primary', 'primary-foreground',
  'secondary', 'secondary-foreground', 'muted', 'muted-foreground', 'accent', 'accent-foreground', 'destructive',
  'destructive-foreground', 'success', 'success-foreground', 'warning', 'warning-foreground', 'info', 'info-foreground',
  'border', 'input', 'ring', 'sidebar', 'sidebar-foreground', 'sidebar-primary', 'sidebar-primary-foreground',
  'sidebar-accent', 'sidebar-accent-foreground', 'sidebar-border', 'sidebar-ring',
].map((t) => `--${t}`);

describe('palettes', () => {
  it.each(PALETTES.flatMap((p) => (['light', 'dark'] as const).map((m) => [p, m] as const)))('%s in %s mode gives every token an OKLCH value', (palette, mode) => {
    const tokens = resolve(palette, mode);
    for (const token of COLOR_TOKENS) expect(tokens[token], token).toMatch(/^oklch\([\d.]+ [\d.]+ [\d.]+\)$/);
    expect(tokens['--radius']).toMatch(/rem$/);
  });

  it.each([
    ['default', 'light', { '--primary': 'oklch(.45 .16 265)', '--sidebar': 'oklch(.33 .05 265)', '--radius': '.75rem' }],
    ['default', 'dark', { '--primary': 'oklch(.65 .18 265)', '--destructive': 'oklch(.57 .2197 26.97)' }],
    ['tangerine', 'light', { '--primary': 'oklch(.6397 .172 36.4421)', '--sidebar': 'oklch(1 0 0)', '--success': 'oklch(.68 .19 145)' }],
    ['tangerine', 'dark', { '--background': 'oklch(.2598 .0306 262.667)', '--sidebar': 'oklch(.31 .0283 267.741)', '--success': 'oklch(.55 .18 145)' }],
    ['ocean-breeze', 'dark', { '--primary': 'oklch(.7729 .1535 163.223)', '--radius': '.5rem', '--font-mono': 'IBM Plex Mono, monospace' }],
    ['claymorphism', 'light', { '--radius': '1.25rem', '--font-sans': 'Plus Jakarta Sans, sans-serif', '--warning': 'oklch(.72 .16 85)' }],
    ['clean-slate', 'light', { '--background': 'oklch(.9842 .0034 247.858)', '--sidebar': 'oklch(.967 .0029 264.542)' }],
    ['graphite', 'light', { '--primary': 'oklch(.4891 0 0)', '--font-sans': 'Montserrat, sans-serif', '--radius': '.35rem' }],
    ['graphite', 'dark', { '--primary': 'oklch(.7058 0 0)', '--font-sans': 'Inter, sans-serif', '--info': 'oklch(.55 .12 230)' }],
  ] as const)('%s %s', (palette, mode, expected) => {
    expect(resolve(palette, mode)).toMatchObject(expected);
  });

  it('named palettes leave the success, warning and info pairs to the default palette', () => {
    for (const [selector, declarations] of rules()) {
      if (!selector.includes('data-theme')) continue;
      expect(Object.keys(declarations).filter((k) => /--(success|warning|info)/.test(k)), selector).toEqual([]);
    }
  });
});

describe('colour mode', () => {
  let systemDark = false;
  const queryListeners = new Set<(e: { matches: boolean }) => void>();

  beforeEach(() => {
    localStorage.clear();
    document.documentElement.className = '';
    systemDark = false;
    queryListeners.clear();
    vi.spyOn(window, 'matchMedia').mockImplementation((query: string) => ({
      get matches() { return query.includes('dark') ? systemDark : false; },
      media: query,
      addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => queryListeners.add(fn),
      removeEventListener: (_: string, fn: (e: { matches: boolean }) => void) => queryListeners.delete(fn),
      addListener: () => undefined,
      removeListener: () => undefined,
      onchange: null,
      dispatchEvent: () => false,
    }) as unknown as MediaQueryList);
  });
  afterEach(() => { vi.restoreAllMocks(); });

  function user(): { scheme: ColorScheme; unmount: () => void } {
    let scheme!: ColorScheme;
    const wrapper = mount(defineComponent({ setup() { scheme = useColorScheme(); return () => h('i'); } }));
    return { scheme, unmount: () => wrapper.unmount() };
  }

  const rootClass = () => (document.documentElement.classList.contains('dark') ? 'dark' : document.documentElement.classList.contains('light') ? 'light' : '');

  it('first start with a dark system setting writes "auto" and makes the root dark', async () => {
    systemDark = true;
    const { scheme } = user();
    await nextTick();
    expect([localStorage.getItem(COLOR_MODE_KEY), scheme.mode.value, rootClass()]).toEqual(['auto', 'dark', 'dark']);
  });

  it('"auto" follows the system setting without writing the key', async () => {
    systemDark = true;
    const { scheme } = user();
    await nextTick();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    systemDark = false;
    for (const fn of queryListeners) fn({ matches: false });
    await nextTick();
    expect([scheme.mode.value, rootClass()]).toEqual(['light', 'light']);
    expect(setItem).not.toHaveBeenCalled();
  });

  it.each([
    ['auto with a dark system', 'auto', true, ['light', 'dark']],
    ['light', 'light', false, ['dark', 'light']],
    ['dark', 'dark', false, ['light', 'dark']],
  ])('toggling from %s stores the opposite of the resolved mode, then back', async (_name, stored, dark, expected) => {
    localStorage.setItem(COLOR_MODE_KEY, stored);
    systemDark = dark;
    const { scheme } = user();
    await nextTick();
    const written: (string | null)[] = [];
    scheme.toggle();
    await nextTick();
    written.push(localStorage.getItem(COLOR_MODE_KEY));
    scheme.toggle();
    await nextTick();
    written.push(localStorage.getItem(COLOR_MODE_KEY));
    expect(written).toEqual(expected);
  });

  it.each(starts.flatMap(([by, start]) => ([
    ['nothing stored, a dark system', null, true, 'dark'],
    ['"auto", a light system', 'auto', false, 'light'],
    ['"dark", a light system', 'dark', false, 'dark'],
    ['"light", a dark system', 'light', true, 'light'],
    ['a setting it does not know: the root is left alone', 'sepia', true, ''],
  ] as const).map((c) => [by, ...c, start] as const)))('at start, before any user, set by %s: %s', (_by, _name, stored, dark, expected, start) => {
    if (stored !== null) localStorage.setItem(COLOR_MODE_KEY, stored);
    systemDark = dark;
    start();
    expect(rootClass()).toBe(expected);
  });

  it('a root set at start is taken as it is: no forced style pass, and a later toggle still guards its transitions', async () => {
    localStorage.setItem(COLOR_MODE_KEY, 'dark');
    applyStoredMode();
    const styled = vi.spyOn(window, 'getComputedStyle');
    const { scheme } = user();
    user();
    await nextTick();
    expect([styled.mock.calls.length, rootClass()]).toEqual([0, 'dark']);
    scheme.toggle();
    await nextTick();
    expect(rootClass()).toBe('light');
    expect(styled).toHaveBeenCalled();
  });

  it('every user in the page sees a change, and a write from another window is followed', async () => {
    localStorage.setItem(COLOR_MODE_KEY, 'light');
    const a = user();
    const b = user();
    a.scheme.setMode('dark');
    await nextTick();
    expect([b.scheme.mode.value, rootClass()]).toEqual(['dark', 'dark']);
    // Another window writes the shared storage; this page is told by a storage event.
    localStorage.setItem(COLOR_MODE_KEY, 'light');
    window.dispatchEvent(new StorageEvent('storage', { key: COLOR_MODE_KEY, newValue: 'light', storageArea: localStorage }));
    await nextTick();
    expect([a.scheme.mode.value, b.scheme.mode.value, rootClass()]).toEqual(['light', 'light', 'light']);
  });
});
