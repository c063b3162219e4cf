// The colour mode's class on the page root, without the mode kit. Set before the first drawing,
// it spares the kit's transition guard on mount: that guard forces a style pass over the whole
// page and, as it takes its sheet away, leaves the page's own pass to be done again.
export const COLOR_MODE_KEY = 'vueuse-color-scheme';

export type ResolvedMode = 'light' | 'dark';

/** The mode the stored setting gives ("auto" or none: the system's); null for a setting it does not know. */
export function storedMode(): ResolvedMode | null {
  let setting: string | null;
  try {
    setting = localStorage.getItem(COLOR_MODE_KEY);
  } catch {
    return null;
  }
  if (setting === null || setting === 'auto') return window.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  return setting === 'light' || setting === 'dark' ? setting : null;
}

/** True when the root carries the class of `mode` and not the other one. */
export function rootShows(mode: string, root: HTMLElement = document.documentElement): boolean {
  return root.classList.contains('light') === (mode === 'light') && root.classList.contains('dark') === (mode === 'dark');
}

/** Puts the stored mode's class on the root. */
export function applyStoredMode(root: HTMLElement = document.documentElement): void {
  const mode = storedMode();
  if (mode === null) return;
  root.classList.toggle('light', mode === 'light');
  root.classList.toggle('dark', mode === 'dark');
}
