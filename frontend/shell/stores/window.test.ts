import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative, flush } from '../native/testing/fakeNative';
import { useWindowStore, SLOT_LABELS } from './window';
import { WEBSITE_URL } from '@/settings';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));

const DESTROYED = 'tabulexa://destroyed';
let native: FakeNative;
let open: Set<string>;
let minimized: Set<string>;

beforeEach(() => {
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  open = new Set();
  minimized = new Set();
  native = new FakeNative('main').install()
    .on('plugin:webview|create_webview_window', ({ options }) => {
      if (open.has(options.label)) throw `a window with the label \`${options.label}\` already exists`;
      open.add(options.label);
      return null;
    })
    .on('plugin:window|is_minimized', ({ label }) => minimized.has(label))
    .on('plugin:window|maximize', () => null)
    .on('plugin:window|set_focus', () => null)
    .on('plugin:window|destroy', ({ label }) => {
      if (!open.delete(label)) throw `window not found: ${label}`;
      native.notifyWindow(label, DESTROYED);
      return null;
    });
  // "close-subwindow" is handled by App in the main window; here the test plays that part.
  native.on('plugin:event|emit', ({ event, payload }) => {
    if (event === 'close-subwindow') useWindowStore().releaseSlot(payload.label);
    native.emitFrom('main', event, payload ?? null);
    return null;
  });
});

const slots = () => Object.entries(useWindowStore().windows).map(([label, s]) => [label, s.isAvailable, s.url]);
const created = () => native.callsOf('plugin:webview|create_webview_window').map((a) => a.options.label);

describe('openWindow', () => {
  it('fills the slots in order with the customer-window options, and refuses a sixth', async () => {
    const store = useWindowStore();
    for (let code = 1; code <= 5; code++) await store.openWindow(`/customer/${code}`, `Πελάτης ${code}`);
    expect(created()).toEqual([...SLOT_LABELS]);
    expect(slots()).toEqual(SLOT_LABELS.map((l, i) => [l, false, `/customer/${i + 1}`]));
    expect(native.callsOf('plugin:webview|create_webview_window')[0].options).toEqual({
      label: 'window-1', url: '/customer/1', title: 'Πελάτης 1 - Tabulexa', width: 1920, height: 1080,
      minWidth: 1280, minHeight: 720, decorations: false, resizable: true, maximizable: true, minimizable: true,
      dragDropEnabled: true,
    });

    await store.openWindow('/customer/6', 'Πελάτης 6');
    expect(created()).toHaveLength(5);
    expect(shown.error).toHaveBeenCalledWith('Αδυναμία ανοίγματος παραθύρου', {
      description: 'Έχετε φορτώσει το μέγιστο αριθμό παραθύρων που επιτρέπονται.',
    });
  });

  it('knows a page open under its path when it is asked for by its full address, and the other way round', async () => {
    const store = useWindowStore();
    await store.openWindow('/customer/1');
    await store.openWindow(`${window.location.origin}/customer/2`);
    await store.openWindow(`${window.location.origin}/customer/1`);
    await store.openWindow('/customer/2');
    expect(created()).toEqual(['window-1', 'window-2']);
    expect(shown.info).toHaveBeenCalledTimes(2);
  });

  it('claims the slot before the shell answers, so quick calls take different slots', async () => {
    const store = useWindowStore();
    const calls = [store.openWindow('/customer/1'), store.openWindow('/customer/2'), store.openWindow('/customer/1')];
    await Promise.all(calls);
    expect(created()).toEqual(['window-1', 'window-2']);
    expect(shown.info).toHaveBeenCalledWith('Το παράθυρο είναι ήδη ανοιχτό.', undefined);
  });

  it.each([
    ['a minimized window is maximized', true, 'plugin:window|maximize'],
    ['any other window gets the focus', false, 'plugin:window|set_focus'],
  ])('an address already open raises its window without creating one: %s', async (_name, isMin, command) => {
    const store = useWindowStore();
    await store.openWindow('/customer/1');
    await store.openWindow('/customer/2');
    if (isMin) minimized.add('window-2');
    await store.openWindow('/customer/2');
    expect(created()).toEqual(['window-1', 'window-2']);
    expect(shown.info).toHaveBeenCalledWith('Το παράθυρο είναι ήδη ανοιχτό.', undefined);
    expect(native.callsOf(command)).toEqual([{ label: 'window-2' }]);
  });

  it('compares addresses as exact text and titles an untitled window " - Tabulexa"', async () => {
    const store = useWindowStore();
    await store.openWindow('/customer/1');
    await store.openWindow('tabulexa://localhost/customer/1');
    expect(created()).toEqual(['window-1', 'window-2']);
    expect(native.callsOf('plugin:webview|create_webview_window')[0].options.title).toBe(' - Tabulexa');
  });

  it('frees the slot when the window is destroyed, and reuses the lowest free slot', async () => {
    const store = useWindowStore();
    for (let code = 1; code <= 3; code++) await store.openWindow(`/customer/${code}`);
    await flush();
    await native.handlers.get('plugin:window|destroy')!({ label: 'window-2' });
    await flush();
    expect(native.callsOf('plugin:event|emit')).toEqual([{ event: 'close-subwindow', payload: { label: 'window-2' } }]);
    expect(slots()[1]).toEqual(['window-2', true, '']);
    expect(slots()[2]).toEqual(['window-3', false, '/customer/3']);
    await store.openWindow('/customer/9');
    expect(created().at(-1)).toBe('window-2');
  });

  it('gives the slot back when the shell refuses to create the window', async () => {
    const store = useWindowStore();
    open.add('window-1'); // a window of that label is still open
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await store.openWindow('/customer/1');
    await flush();
    errors.mockRestore();
    expect(slots()[0]).toEqual(['window-1', true, '']);
    await store.openWindow('/customer/2');
    expect(created()).toEqual(['window-1', 'window-1']);
  });

  it('"close-app" destroys every customer window it opened; a window already gone is no matter', async () => {
    const store = useWindowStore();
    await store.openWindow('/customer/1');
    await store.openWindow('/customer/2');
    await flush();
    open.delete('window-2');
    native.emitFrom('main', 'close-app', null);
    await flush();
    expect(native.callsOf('plugin:window|destroy').map((a) => a.label).sort()).toEqual(['window-1', 'window-2']);
    expect(open.size).toBe(0);
    expect(slots()[0]).toEqual(['window-1', true, '']);
  });
});

describe('createKnowledgeBaseWindow', () => {
  it('opens the web site once, raises it when asked again, and opens a fresh one after sign-out', async () => {
    const store = useWindowStore();
    await store.createKnowledgeBaseWindow();
    await flush();
    expect(store.isKnowledgeBaseWindowOpen).toBe(true);
    expect(native.callsOf('plugin:webview|create_webview_window')[0].options).toMatchObject({
      label: 'knowledge-base-window', url: WEBSITE_URL, title: 'Tabulexa - Γνωσιακή Βάση',
      width: 1280, height: 720, minWidth: 1280, minHeight: 720, decorations: true,
    });
    await store.createKnowledgeBaseWindow();
    expect(shown.info).toHaveBeenCalledWith('Το παράθυρο είναι ήδη ανοιχτό.', undefined);
    expect(native.callsOf('plugin:window|set_focus')).toEqual([{ label: 'knowledge-base-window' }]);

    native.emitFrom('main', 'close-app', null);
    await flush();
    expect(store.isKnowledgeBaseWindowOpen).toBe(false);
    await store.createKnowledgeBaseWindow();
    expect(native.callsOf('plugin:webview|create_webview_window')).toHaveLength(2);
  });

  it('is no longer open once the user asks to close it', async () => {
    const store = useWindowStore();
    await store.createKnowledgeBaseWindow();
    await flush();
    native.notifyWindow('knowledge-base-window', 'tabulexa://close-requested');
    expect(store.isKnowledgeBaseWindowOpen).toBe(false);
  });
});
