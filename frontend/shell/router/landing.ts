// Where a window's first navigation lands, so that the views drawn there load beside the guard's
// sources instead of after them.
import type { Router } from 'vue-router';
import type { StartMap } from './views';

/**
 * The main window opens on the sign-in page (nobody is signed in yet) unless its page was loaded
 * again, when the guard restores the session first; any other window opens its own address.
 */
export function expectedLanding(label: string, recovered: boolean, path: string): string | null {
  if (label !== 'main') return path;
  return recovered ? null : '/auth/login';
}

/** Starts loading the views of the routes `path` matches; the router finds them loaded. */
export function preloadViews(router: Router, path: string): void {
  for (const record of router.resolve(path).matched) {
    const view = record.components?.default;
    // The areas give their views as loaders (functions); the router loads a failed one again and reports it.
    if (typeof view === 'function') Promise.resolve().then(() => (view as () => unknown)()).catch(() => undefined);
  }
}

/** Runs the starts of the routes `path` matches, with the parameters it gives them. */
export function runStarts(router: Router, path: string, starts: StartMap): void {
  const target = router.resolve(path);
  for (const record of target.matched) {
    const start = typeof record.name === 'string' ? starts[record.name] : undefined;
    if (!start) continue;
    try {
      start(target.params);
    } catch (error) {
      console.error(error); // the page does the same work itself as it mounts
    }
  }
}
