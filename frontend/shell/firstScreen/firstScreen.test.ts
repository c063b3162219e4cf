// The first screen index.html draws: the sign-in page as the page draws it, held until the page's
// script takes it over with what was typed and clicked there; dropped by every other window.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../native/testing/fakeNative';
import { settingsWithStandIn, standInForTests } from '../../../devtools/service/standIn';
import { holdFirstScreen } from './hold';
import { renderFirstScreen } from './render';

vi.mock('@/settings', (original) => settingsWithStandIn(original));

const WAIT = { timeout: 30_000, interval: 20 };
const standIn = standInForTests();

beforeEach(() => {
  vi.resetModules();
  delete window.__TABULEXA_FIRST_SCREEN__;
  delete window.__TABULEXA_PAGE_RECOVERED__;
  history.replaceState(null, '', '/');
});
afterEach(() => {
  (document.getElementById('app') as unknown as { __vue_app__?: { unmount(): void } })?.__vue_app__?.unmount();
  document.body.innerHTML = '';
});

/** The screen as index.html has it, held: returns the screen and whether the page's script was started. */
async function showFirstScreen(label: string): Promise<{ screen: HTMLElement; started: () => boolean }> {
  new FakeNative(label).install();
  document.body.innerHTML = `<div data-first-screen>${await renderFirstScreen()}</div><div id="app"></div>`;
  const screen = document.querySelector<HTMLElement>('[data-first-screen]')!;
  let started = false;
  holdFirstScreen(screen, window, () => { started = true; });
  return { screen, started: () => started };
}

/** An element's tree as it looks: tags, attributes (classes as a set), text; not the icons' drawings nor a canvas's size. */
function look(node: Element): unknown {
  const attributes = Object.fromEntries([...node.attributes]
    .filter((a) => !(a.name === 'style' && a.value.trim() === '') && !(node.tagName === 'CANVAS' && ['width', 'height'].includes(a.name)))
    .map((a) => [a.name, a.name === 'class' ? a.value.split(/\s+/).filter(Boolean).sort().join(' ')
      : a.name === 'style' ? a.value.replace(/\s*([:;,])\s*/g, '$1').replace(/;$/, '') : a.value]));
  const children = node.tagName.toLowerCase() === 'svg' && node.closest('[data-slot=brand-mark]') === null
    ? []
    : [...node.childNodes].flatMap((child) => {
      if (child.nodeType === Node.ELEMENT_NODE) return [look(child as Element)];
      const text = child.nodeType === Node.TEXT_NODE ? child.textContent!.replace(/\s+/g, ' ').trim() : '';
      return text ? [text] : [];
    });
  return { tag: node.tagName.toLowerCase(), attributes, children };
}

const page = () => document.getElementById('app')!;
const takenOver = () => vi.waitFor(() => expect(document.querySelector('[data-first-screen]')).toBeNull(), WAIT);

describe('the first screen', { timeout: 90_000 }, () => {
  it('is the sign-in page as the page draws it, and the page takes it over once drawn', async () => {
    const { screen, started } = await showFirstScreen('main');
    const drawn = look(screen.firstElementChild!);
    await vi.waitFor(() => expect(started()).toBe(true), WAIT); // after the screen's first frame
    await import('../main');
    await takenOver();
    expect(location.pathname).toBe('/auth/login');
    expect(look(page().firstElementChild!)).toEqual(drawn);
  });

  it('gives the page what was typed, the focus and caret, and the held clicks: a submission signs in', async () => {
    const { screen } = await showFirstScreen('main');
    const field = (name: string) => screen.querySelector<HTMLInputElement>(`input[name=${name}]`)!;
    field('email').value = 'maria@papadopoulos.test';
    field('password').value = 'password123';
    field('password').focus();
    field('password').setSelectionRange(2, 4);
    screen.querySelector<HTMLButtonElement>('[data-submit]')!.click();
    // held: the click neither submits the screen's form nor leaves the page
    expect([location.pathname, window.__TABULEXA_FIRST_SCREEN__?.clicks.length]).toEqual(['/', 1]);
    expect(standIn.service.state.requests).toEqual([]);

    await import('../main');
    await takenOver();
    const live = (name: string) => page().querySelector<HTMLInputElement>(`input[name=${name}]`)!;
    expect([document.activeElement, live('password').selectionStart, live('password').selectionEnd]).toEqual([live('password'), 2, 4]);
    await vi.waitFor(() => expect(standIn.service.state.requests.find((r) => r.path === '/api/login')?.body).toMatchObject({
      email: 'maria@papadopoulos.test', password: 'password123',
    }), WAIT);
    expect(live('email').value).toBe('maria@papadopoulos.test');
  });

  it.each([
    ['a customer window', 'window-1', false],
    ['the main window\'s page loaded again after its web process ended', 'main', true],
  ])('is dropped by %s, whose page\'s script starts at once', async (_name, label, recovered) => {
    if (recovered) window.__TABULEXA_PAGE_RECOVERED__ = true;
    const { started } = await showFirstScreen(label);
    expect([document.querySelector('[data-first-screen]'), started()]).toEqual([null, true]);
  });
});
