// Whether the native side loaded this page again after its web process ended unexpectedly.
declare global {
  interface Window {
    /** Set by the native side in the page it loads after the web process ended. */
    __TABULEXA_PAGE_RECOVERED__?: boolean;
  }
}

export function pageRecovered(): boolean {
  return window.__TABULEXA_PAGE_RECOVERED__ === true;
}
