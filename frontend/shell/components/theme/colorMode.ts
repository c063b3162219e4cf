// The colour mode shared by every window: stored in local storage, followed through storage events.
import { computed, type ComputedRef, type Ref } from 'vue';
import { useColorMode } from '@vueuse/core';
import { COLOR_MODE_KEY, rootShows, type ResolvedMode } from './rootMode';

export { COLOR_MODE_KEY, type ResolvedMode } from './rootMode';
export type ColorModeSetting = 'auto' | 'light' | 'dark';

export const PALETTES = ['default', 'tangerine', 'ocean-breeze', 'claymorphism', 'clean-slate', 'graphite'] as const;
export type Palette = (typeof PALETTES)[number];

export const PALETTE_LABELS: Record<Palette, string> = {
  default: 'Default',
  tangerine: 'Tangerine',
  'ocean-breeze': 'Ocean Breeze',
  claymorphism: 'Claymorphism',
  'clean-slate': 'Clean Slate',
  graphite: 'Graphite',
};

export interface ColorScheme {
  /** The resolved mode, "light" or "dark". */
  mode: ComputedRef<ResolvedMode>;
  /** The stored setting. */
  setting: Ref<ColorModeSetting>;
  isDark: ComputedRef<boolean>;
  setMode(mode: ColorModeSetting): void;
  /** "light" while dark, otherwise "dark". */
  toggle(): void;
}

export function useColorScheme(): ColorScheme {
  const colorMode = useColorMode({
    storageKey: COLOR_MODE_KEY,
    initialValue: 'auto',
    attribute: 'class',
    selector: 'html',
    modes: { light: 'light', dark: 'dark' },
    disableTransition: true,
    listenToStorageChanges: true,
    // A root that shows the mode already (set at start, or by another user in the page) is left
    // alone: the transition guard is for a change of mode.
    onChanged: (value, apply) => { if (!rootShows(value)) apply(value); },
  });
  const mode = computed<ResolvedMode>(() => (colorMode.state.value === 'dark' ? 'dark' : 'light'));
  const setMode = (value: ColorModeSetting) => { colorMode.store.value = value; };
  return {
    mode,
    setting: colorMode.store as Ref<ColorModeSetting>,
    isDark: computed(() => mode.value === 'dark'),
    setMode,
    toggle: () => setMode(mode.value === 'dark' ? 'light' : 'dark'),
  };
}

/** The palette of this window (the page root's data-theme). */
export function currentPalette(root: HTMLElement = document.documentElement): Palette {
  const value = root.getAttribute('data-theme');
  return (PALETTES as readonly string[]).includes(value ?? '') ? (value as Palette) : 'default';
}

export function setPalette(palette: Palette, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', palette);
}
