// The start routine in a page: App mounted, globals registered, first route resolved,
// and the customer-window start against the stand-in web service.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative, flush } from './native/testing/fakeNative';
import { settingsWithStandIn, standInForTests } from '../../devtools/service/standIn';

vi.mock('@/settings', (original) => settingsWithStandIn(original));

const WAIT = { timeout: 30_000, interval: 20 };
const standIn = standInForTests();

beforeEach(() => {
  vi.resetModules();
  document.body.innerHTML = '<div id="app"></div>';
});
afterEach(() => {
  (document.getElementById('app') as unknown as { __vue_app__?: { unmount(): void } })?.__vue_app__?.unmount();
});

async function boot(label: string, path: string, native = new FakeNative(label)) {
  native.install();
  history.replaceState(null, '', path);
  await import('./main');
  await vi.waitFor(() => expect(performance.getEntriesByName('tabulexa:first-route').length).toBeGreaterThan(0), WAIT);
  await flush(10);
  return native;
}

describe('start routine', { timeout: 90_000 }, () => {
  beforeEach(() => performance.clearMarks());

  it('mounts App with its toaster and the global components, and resolves the first route', async () => {
    const native = await boot('main', '/');
    const app = (document.getElementById('app') as unknown as { __vue_app__: import('vue').App }).__vue_app__;
    expect(Object.keys(app._context.components)).toEqual(expect.arrayContaining(['Icon', 'Button', 'apexchart']));
    expect(app.config.globalProperties.$ability.can('view kpis')).toBe(false);
    // no session yet: the guarded landing page sends the window to the sign-in page
    expect(location.pathname).toBe('/auth/login');
    // once the first page is drawn: the toaster and the main window's listeners
    await vi.waitFor(() => {
      expect(document.querySelector('section[aria-label]')).not.toBeNull();
      expect(native.listenerCount('close-subwindow')).toBe(1);
      expect(native.listenerCount('categories-updated')).toBe(1);
    }, WAIT);
  });

  it('a customer window restores the session from the native token', async () => {
    const native = new FakeNative('window-1').on('get_token', () => 'token-maria');
    await boot('window-1', '/customer/12', native);
    await vi.waitFor(() => expect(standIn.service.state.requests.map((r) => r.path)).toContain('/api/users/me'), WAIT);
    const app = (document.getElementById('app') as unknown as { __vue_app__: import('vue').App }).__vue_app__;
    await vi.waitFor(() => expect(app.config.globalProperties.$ability.can('edit office')).toBe(true), WAIT);
    expect(native.listenerCount('close-subwindow')).toBe(0);
    expect(location.pathname).toBe('/customer/12');
  });

  it('a customer window whose token is refused shows the notice in the toaster', async () => {
    const native = new FakeNative('window-2').on('get_token', () => 'revoked');
    await boot('window-2', '/customer/12', native);
    await vi.waitFor(() => expect(document.body.textContent).toContain('Δεν είναι δυνατό το άνοιγμα του παραθύρου.'), WAIT);
    expect(document.body.textContent).toContain('Προέκυψε σφάλμα');
    expect(native.listenerCount('categories-updated')).toBe(0);
  });
});
