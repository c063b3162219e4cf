// The built program opens one undecorated, maximized main window on the embedded index.html.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MAIN_TITLE, Program, waitFor } from './harness';

describe('start-up of the real program', () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
  });
  afterAll(async () => {
    await program?.stop();
  });

  it('shows one top-level window titled as the product, undecorated and maximized at 1920x1080', async () => {
    const id = await program.waitForWindow(MAIN_TITLE);
    expect(await program.windowIds(MAIN_TITLE)).toHaveLength(1);
    const window = await program.windowProperties(id);
    expect(window).toMatchObject({ title: MAIN_TITLE, decorated: false, mapped: true, width: 1920, height: 1080 });
    expect(window.state).toEqual(expect.arrayContaining(['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']));
  });

  it('loads the embedded index.html from the application origin with the page API', async () => {
    await program.useWindow('main');
    // index.html is what the window opens; the router then leads a visitor without a session to sign-in
    await waitFor(async () => (await program.exec<string>('return location.pathname')) === '/auth/login' || undefined, 'the sign-in page', 30_000, 100);
    const page = await program.exec<Record<string, unknown>>(`return {
      title: document.title, url: location.href, origin: location.origin,
      lang: document.documentElement.lang, theme: document.documentElement.dataset.theme,
      apps: document.querySelectorAll('#app').length,
      api: typeof window.__TABULEXA__.invoke, label: window.__TABULEXA__.metadata.currentWindow.label };`);
    expect(page).toEqual({
      title: MAIN_TITLE, url: 'tabulexa://localhost/auth/login', origin: 'tabulexa://localhost',
      lang: expect.any(String), theme: expect.any(String), apps: 1, api: 'function', label: 'main',
    });
  });

  it('draws the sign-in page from index.html itself, icons included, and the page\'s script takes it over', async () => {
    await program.useWindow('main');
    const served = await program.settle<Record<string, unknown>>(`
      const page = new DOMParser().parseFromString(await (await fetch('/')).text(), 'text/html');
      const screen = page.querySelector('[data-first-screen] [data-page="login"]');
      return {
        fields: [...(screen?.querySelectorAll('input') ?? [])].map((i) => i.name),
        submit: !!screen?.querySelector('[data-submit]'),
        drawnIcons: [...page.querySelectorAll('[data-first-screen] svg.iconify')].filter((s) => s.children.length > 0).length,
        moduleTags: page.querySelectorAll('script[type="module"]').length,
      };`);
    expect(served).toEqual({ ok: true, value: { fields: ['email', 'password'], submit: true, drawnIcons: 9, moduleTags: 0 } });
    // Taken over: the page's own sign-in form is what shows.
    expect(await program.exec(`return [!!document.querySelector('[data-first-screen]'),
      getComputedStyle(document.getElementById('app')).display, !!document.querySelector('#app [data-page="login"] [data-submit]')];`))
      .toEqual([false, 'block', true]);
  });

  it('answers a name that is no command with "Command <name> not found"', async () => {
    await program.useWindow('main');
    expect(await program.invoke('no_such_command')).toEqual({ ok: false, error: 'Command no_such_command not found' });
    expect(await program.invoke('plugin:window|center')).toEqual({
      ok: false, error: 'Command plugin:window|center not allowed by ACL',
    });
  });

  it('paints the page into the window (screenshot kept in test-artifacts)', async () => {
    await program.screenshot('startup-main-window');
    // Paint a marker colour through the page and find it on the screen.
    await program.exec(`const m = document.createElement('div'); m.id = 'e2e-marker';
      m.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(255,0,170)';
      document.body.appendChild(m);`);
    const marker = ([r, g, b]: number[]) => r > 240 && g < 15 && Math.abs(b - 170) < 10;
    // The compositor paints asynchronously: take screenshots until the marker shows (or time out).
    const samples = await waitFor(async () => {
      const shot = await program.screenshot('startup-main-window-marker');
      const seen = await Promise.all([[960, 540], [10, 10], [1900, 1060]].map(([x, y]) => program.pixel(shot, x, y)));
      return seen.every(marker) ? seen : undefined;
    }, 'the marker colour on the screen', 20_000, 250);
    expect(samples).toHaveLength(3);
    await program.exec(`document.getElementById('e2e-marker').remove();`);
  });

  it('leaves no unreaped helper process behind when it re-executes itself', async () => {
    const { pid } = await program.windowProperties(await program.waitForWindow(MAIN_TITLE));
    await program.invoke('plugin:process|restart').catch(() => undefined);
    await waitFor(async () => {
      const r = await program.tool('bash', ['-c', `ps -o pid= --ppid ${pid} | wc -l`], true);
      return Number(r.stdout.trim()) >= 2 ? true : undefined; // the new start's web helpers
    }, 'the restarted program', 60_000, 250);
    await program.waitForWindow(MAIN_TITLE, 60_000);
    // The previous start's helpers end when it re-executes; they must not stay as zombies.
    await waitFor(async () => {
      const r = await program.tool('bash', ['-c', `ps -o stat= --ppid ${pid} | grep -c '^Z' || true`], true);
      return r.stdout.trim() === '0' ? true : undefined;
    }, 'no zombie children', 10_000, 250);
    expect((await program.windowProperties(await program.waitForWindow(MAIN_TITLE))).pid).toBe(pid);
  });
});
