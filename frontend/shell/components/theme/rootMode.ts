// The colour mode's class on the page root, without the mode kit. Set before the first drawing,
// it spares the kit's transition guard on mount: that guard forces a style pass over the whole
// page and, as it takes its sheet away, leaves the page's own pass to be done again.
export const COLOR_MODE_KEY = 'vueuse-color-scheme';

export type ResolvedMode = 'light' | 'dark';

const MODES: readonly ResolvedMode[] = ['light', 'dark'];

function systemDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
}

/** The mode the stored setting gives ("auto" or none: the system's); null for a setting it does not know. */
export function storedMode(storage: Pick<Storage, 'getItem'> = localStorage, dark: () => boolean = systemDark): ResolvedMode | null {
  let setting: string | null;
  try {
    setting = storage.getItem(COLOR_MODE_KEY);
  } catch {
    return null;
  }
  if (setting === null || setting === 'auto') return dark() ? 'dark' : 'light';
  return (MODES as readonly string[]).includes(setting) ? (setting as ResolvedMode) : null;
}

/** True when the root carries the class of `mode` and not the other one. */
export function rootShows(mode: string, root: HTMLElement = document.documentElement): boolean {
  return MODES.every((m) => root.classList.contains(m) === (m === mode));
}

/** Puts the stored mode's class on the root. */
export function applyStoredMode(root: HTMLElement = document.documentElement): void {
  const mode = storedMode();
  if (mode === null || rootShows(mode, root)) return;
  for (const m of MODES) root.classList.toggle(m, m === mode);
}
