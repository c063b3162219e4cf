// Windows, web views and events of the running program, as its pages use them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program, startDisplay, waitFor, type Display } from './harness';

const CUSTOMER_TITLE = 'ΑΛΦΑ ΑΕ - Tabulexa';

describe('window, web-view and event commands in the running program', () => {
  let display: Display;
  let program: Program;

  beforeAll(async () => {
    display = await startDisplay();  // with its window manager: maximise, minimise and focus need one
    program = await Program.start({ display });
    await program.useWindow('main');
  });

  afterAll(async () => {
    await program?.stop();
    await display?.stop();
  });

  const inMain = async <T = unknown>(body: string) => {
    await program.useWindow('main');
    const r = await program.settle<T>(body);
    if (!r.ok) throw new Error(`main: ${JSON.stringify(r.error)}`);
    return r.value as T;
  };
  const seenInMain = () => inMain<unknown[]>('return window.__seen;');
  const waitInMain = (what: string, test: string) =>
    waitFor(async () => (await inMain<boolean>(`return ${test};`)) || undefined, what, 20_000, 200);

  it('opens "window-1" on a client-side route and reports its resizes', async () => {
    await inMain(`
      window.__seen = [];
      const T = window.__TABULEXA__;
      await T.event.listen('target-created', (m) => __seen.push(m));
      const h = T.window.create({ label: 'window-1', url: '/customer/42', title: ${JSON.stringify(CUSTOMER_TITLE)},
        width: 1280, height: 720, minWidth: 1280, minHeight: 720, decorations: false,
        resizable: true, maximizable: true, minimizable: true, dragDropEnabled: true });
      await h.created;
      await h.onResized((size) => __seen.push({ resized: size }));
      await h.onDestroyed(() => __seen.push('destroyed window-1'));
      return true;`);
    const id = await program.waitForWindow(CUSTOMER_TITLE);
    expect((await program.windowProperties(id)).decorated).toBe(false);

    await program.useWindow('window-1');
    const page = await program.settle<{ path: string; same: boolean }>(`
      const route = await (await fetch(location.pathname)).text();
      const index = await (await fetch('/index.html')).text();
      return { path: location.pathname, same: route === index && index.includes('<script') };`);
    expect(page).toEqual({ ok: true, value: { path: '/customer/42', same: true } });

    await inMain(`await window.__TABULEXA__.window.get('window-1').toggleMaximize(); return true;`);
    await waitInMain('the maximised size', `__seen.some((m) => m.resized && m.resized.width === 1920)`);
    expect(await inMain(`return await window.__TABULEXA__.window.get('window-1').isMaximized();`)).toBe(true);
    await program.screenshot('windows-window-1-maximized');
    await inMain(`__seen.length = 0; await window.__TABULEXA__.window.get('window-1').toggleMaximize(); return true;`);
    await waitInMain('the restored size',
      `__seen.some((m) => m.resized && m.resized.width === 1280 && m.resized.height === 720)`);
    expect(await inMain(`return await window.__TABULEXA__.window.get('window-1').isMaximized();`)).toBe(false);
  });

  it('delivers an event of "window-1" to "main" with the real sender label', async () => {
    await program.useWindow('window-1');
    const sent = await program.settle(`
      await window.__TABULEXA__.event.emit('target-created', { label: 'main', data: { id: 5, title: 'Κέρδη' } });
      return true;`);
    expect(sent.ok).toBe(true);
    await waitInMain('the event in main', `__seen.some((m) => m.event === 'target-created')`);
    const got = (await seenInMain()).find((m) => (m as { event?: string }).event === 'target-created');
    expect(got).toMatchObject({
      event: 'target-created',
      payload: { label: 'window-1', data: { id: 5, title: 'Κέρδη' } },
      source: 'window-1',
    });
  });

  it('closes only when no handler prevents it, destroys without asking', async () => {
    await program.useWindow('window-1');
    await program.settle(`
      window.__asked = 0;
      await window.__TABULEXA__.window.current().onCloseRequested((e) => { window.__asked++; e.preventDefault(); });
      return true;`);
    await inMain(`await window.__TABULEXA__.window.get('window-1').close(); return true;`);
    await program.useWindow('window-1');
    await waitFor(async () => (await program.exec<number>('return window.__asked;')) === 1, 'the close request', 20_000, 200);
    expect(await program.windowIds(CUSTOMER_TITLE)).toHaveLength(1);

    await inMain(`await window.__TABULEXA__.window.get('window-1').destroy(); return true;`);
    await waitInMain('the destroyed notification', `__seen.includes('destroyed window-1')`);
    await waitFor(async () => (await program.windowIds(CUSTOMER_TITLE)).length === 0, 'window-1 to go', 10_000, 200);
    expect(await inMain(`return await window.__TABULEXA__.invoke('plugin:window|get_all_windows');`)).toEqual(['main']);

    // a second customer window without handlers: close destroys it
    await inMain(`
      const h = window.__TABULEXA__.window.create({ label: 'window-2', url: '/customer/7', title: 'ΒΗΤΑ - Tabulexa',
        width: 1280, height: 720, decorations: false });
      await h.created;
      await h.onDestroyed(() => __seen.push('destroyed window-2'));
      return true;`);
    await program.useWindow('window-2');
    expect(await program.invoke('plugin:updater|check', { headers: [] })).toEqual({
      ok: false,
      error: 'Command plugin:updater|check not allowed by ACL',
    });
    await program.screenshot('windows-window-2');
    await inMain(`await window.__TABULEXA__.window.get('window-2').close(); return true;`);
    await waitInMain('window-2 destroyed', `__seen.includes('destroyed window-2')`);
  });

  it('refuses a label that is already open', async () => {
    const r = await program.settle(`
      await window.__TABULEXA__.window.create({ label: 'window-3', url: '/customer/1', title: 'x' }).created;
      return await window.__TABULEXA__.window.create({ label: 'window-3', url: '/customer/2', title: 'y' }).created;`);
    expect(r).toEqual({ ok: false, error: 'a window with the label `window-3` already exists' });
    expect(await program.invoke('plugin:window|destroy', { label: 'window-3' })).toEqual({ ok: true, value: null });
  });
});
