// The colour mode's class on the page root, without the mode kit. Set before the first drawing,
// it spares the kit's transition guard on mount: that guard forces a style pass over the whole
// page and, as it takes its sheet away, leaves the page's own pass to be done again.
export const COLOR_MODE_KEY = 'vueuse-color-scheme';

export type ResolvedMode = 'light' | 'dark';

/** True when the root carries the class of `mode` and not the other one (false without a page). */
export function rootShows(mode: string, root: HTMLElement | undefined = globalThis.document?.documentElement): boolean {
  if (!root) return false;
  return root.classList.contains('light') === (mode === 'light') && root.classList.contains('dark') === (mode === 'dark');
}

/**
 * Puts the class of the stored mode ("auto" or none: the system's) on the root; a setting it does
 * not know leaves the root alone. Self-contained: index.html runs its text ahead of the page's script.
 */
export function applyStoredMode(root: HTMLElement = document.documentElement, key: string = COLOR_MODE_KEY): void {
  let setting: string | null;
  try {
    setting = localStorage.getItem(key);
  } catch {
    return;
  }
  let mode = setting;
  if (setting === null || setting === 'auto') mode = window.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  if (mode !== 'light' && mode !== 'dark') return;
  root.classList.toggle('light', mode === 'light');
  root.classList.toggle('dark', mode === 'dark');
}
