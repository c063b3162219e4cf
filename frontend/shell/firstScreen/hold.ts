// The first screen index.html draws, until the page's script takes it over.

/** Clicks on the first screen's links and buttons, held for the page: each as the element's path. */
export interface HeldClicks {
  clicks: number[][];
}

declare global {
  interface Window {
    __TABULEXA_FIRST_SCREEN__?: HeldClicks;
  }
}

/**
 * Run by index.html right after the first screen's markup, the main window's sign-in page, with
 * the start of the page's script. Any other window, and a page loaded again after its web process
 * ended, drop the screen and start the script at once. Kept, the screen takes typing as it is,
 * while its links and buttons do nothing yet: their clicks (a form's submission included, which
 * comes from its button's click) are held for the page to make again; and the script starts
 * after the screen's first frame (at once in a hidden page). Self-contained: index.html carries its text.
 */
export function holdFirstScreen(screen: HTMLElement, win: Window, start: () => void): void {
  const label = win.__TABULEXA__?.metadata?.currentWindow?.label;
  if (label !== 'main' || win.__TABULEXA_PAGE_RECOVERED__ === true) {
    screen.remove();
    start();
    return;
  }
  const held: HeldClicks = { clicks: [] };
  win.__TABULEXA_FIRST_SCREEN__ = held;
  screen.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('a, button') : null;
    if (!target || !screen.contains(target)) return;
    event.preventDefault();
    const path: number[] = [];
    for (let node: Element = target; node !== screen && node.parentElement; node = node.parentElement)
      path.unshift(Array.prototype.indexOf.call(node.parentElement.children, node));
    held.clicks.push(path);
  }, true);
  // A submission that does not come from a click does not leave the page either.
  screen.addEventListener('submit', (event) => event.preventDefault(), true);

  let started = false;
  const startOnce = () => {
    if (started) return;
    started = true;
    start();
  };
  if (win.document.visibilityState === 'hidden') {
    startOnce();
    return;
  }
  win.requestAnimationFrame(() => win.setTimeout(startOnce));
  win.document.addEventListener('visibilitychange', startOnce, { once: true });
}
