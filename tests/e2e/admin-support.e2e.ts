// The support page in the real program: the contact panel's animation drawn from the bundled
// file, a ticket typed and sent to the stand-in web service, and a refused ticket's texts.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { inApp, pageQueries } from './frontend/app';
import { startLedgerScene, type LedgerScene } from './frontend/ledger';
import { tickets } from '../../devtools/service/routes/tickets';

let scene: LedgerScene;
const me = () => scene.service.state.users.get(1)!.email;

beforeAll(async () => {
  scene = await startLedgerScene({ online: true });
}, 240_000);
afterAll(async () => {
  await scene?.stop();
});

const { exec, has, text } = pageQueries(() => scene.program);
const value = (css: string) => exec<string>('return document.querySelector(arguments[0]).value', [css]);

function session() {
  const driver = scene.program.driver as WebDriver;
  return { base: driver.base, path: `/session/${driver.sessionId}` };
}

function element(css: string): Promise<string> {
  return (scene.program.driver as WebDriver).element(css);
}

async function click(css: string): Promise<void> {
  await waitFor(async () => (await has(css)) || undefined, css, 10_000, 100);
  await scene.program.click(css);
}

/** Types into a field as keys. */
async function type(css: string, keys: string): Promise<void> {
  const { base, path } = session();
  const id = await element(css);
  await WebDriver.request(base, 'POST', `${path}/element/${id}/click`, {});
  await WebDriver.request(base, 'POST', `${path}/element/${id}/value`, { text: keys });
}

async function choose(select: 'category' | 'severity', choice: string): Promise<void> {
  await click(`[data-field=${select}]`);
  await click(`[data-choice=${choice}]`);
  await waitFor(async () => !(await has(`[data-choice=${choice}]`)) || undefined, `the ${select} list closed`, 10_000, 100);
}

async function showTicketTab(): Promise<void> {
  await click('[data-tab=ticket]');
  await waitFor(async () => (await has('[data-slot=ticket-form]')) || undefined, 'the ticket form', 10_000, 100);
}

async function fill(title: string): Promise<void> {
  await type('input[name=title]', title);
  await choose('category', 'technical');
  await choose('severity', 'medium');
  await type('textarea[name=description]', 'Η αναφορά ΦΠΑ δεν ανοίγει μετά την ενημέρωση.');
}

/** The colour mode as the mode switch stores it. */
async function setMode(mode: 'light' | 'dark'): Promise<void> {
  await exec(`
    localStorage.setItem('vueuse-color-scheme', arguments[0]);
    window.dispatchEvent(new StorageEvent('storage', { key: 'vueuse-color-scheme', newValue: arguments[0], storageArea: localStorage }));
    document.documentElement.classList.remove('light', 'dark');
    document.documentElement.classList.add(arguments[0]);`, [mode]);
}

async function shots(name: string): Promise<void> {
  for (const mode of ['light', 'dark'] as const) {
    await setMode(mode);
    await sleep(1500);
    await scene.program.pageScreenshot(`admin-support-${name}-${mode}`);
  }
  await setMode('light');
}

/** A digest of the canvas' pixels: how many are drawn, and a checksum that changes as it plays. */
const canvasPixels = () => exec<{ drawn: number; sum: number }>(`
  const c = document.querySelector('[data-slot=dotlottie]');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let drawn = 0, sum = 0;
  for (let i = 3; i < d.length; i += 4) if (d[i] > 0) { drawn++; sum = (sum + d[i - 3] * 7 + d[i - 2] * 13 + d[i - 1] + i) % 1000000007; }
  return { drawn, sum };`);

describe('support', () => {
  beforeAll(async () => {
    await inApp(scene.program, 'await router.push("/support");');
    await waitFor(async () => (await has('[data-slot=support-view]')) || undefined, 'the support page', 30_000, 200);
  });

  it('opens on the contact panel, whose animation plays from the bundled file', async () => {
    expect(await has('[data-slot=contact]')).toBe(true);
    expect(await has('[data-slot=ticket-form]')).toBe(false);
    const first = await waitFor(async () => { const p = await canvasPixels(); return p.drawn > 1000 ? p : undefined; }, 'the animation drawn', 20_000, 200);
    const later = await waitFor(async () => { const p = await canvasPixels(); return p.sum !== first.sum ? p : undefined; }, 'the animation moving', 10_000, 150);
    expect(later.drawn).toBeGreaterThan(1000);
    await shots('contact');
  });

  it('a ticket typed on the page reaches the web service and the form starts again', async () => {
    await showTicketTab();
    expect(await value('input[name=email]')).toBe(me());
    await fill('Σφάλμα στην αναφορά ΦΠΑ');
    await click('[data-slot=submit-ticket]');
    await waitFor(async () => (await has('[data-slot=ticket-sent]')) || undefined, 'the success notice', 20_000, 100);
    expect(tickets(scene.service.state)).toMatchObject([{
      user_id: 1, title: 'Σφάλμα στην αναφορά ΦΠΑ', category: 'technical', severity: 'medium',
      description: 'Η αναφορά ΦΠΑ δεν ανοίγει μετά την ενημέρωση.', email: me(),
    }]);
    const sent = scene.service.state.requests.filter((r) => r.path === '/api/tickets');
    expect(Object.keys(sent[0].body as object).sort()).toEqual(['category', 'description', 'email', 'severity', 'title']);
    expect(sent[0].headers.authorization).toBe('Bearer token-maria');
    // The notice stays only briefly: one picture while it shows.
    await scene.program.pageScreenshot('admin-support-ticket-sent-light');
    await waitFor(async () => !(await has('[data-slot=ticket-sent]')) || undefined, 'the notice gone', 10_000, 100);
    expect([await value('input[name=title]'), await value('textarea[name=description]'), await value('input[name=email]')]).toEqual(['', '', me()]);
  });

  it('a ticket the web service refuses keeps its values and shows the refusal\'s texts', async () => {
    const before = tickets(scene.service.state).length;
    await fill(' ');
    await click('[data-slot=submit-ticket]');
    await waitFor(async () => (await text('[data-field-error=title]')) || undefined, 'the title\'s text', 20_000, 100);
    expect(await text('[data-field-error=title]')).toBe('The title field is required.');
    const toasts = await exec<string[]>('return [...document.querySelectorAll("[data-sonner-toast]")].map((e) => e.textContent)');
    expect(toasts.some((t) => t.includes('Προέκυψε σφάλμα') && t.includes('The given data was invalid.'))).toBe(true);
    expect(await value('textarea[name=description]')).toBe('Η αναφορά ΦΠΑ δεν ανοίγει μετά την ενημέρωση.');
    expect(tickets(scene.service.state)).toHaveLength(before);
    await shots('ticket-refused');
  });

  it('the frequent questions open one at a time', async () => {
    await click('[data-faq=faq-1] [data-slot=accordion-trigger]');
    await waitFor(async () => (await has('[data-faq=faq-1][data-state=open]')) || undefined, 'the second answer', 10_000, 100);
    expect(await text('[data-faq=faq-1] [data-slot=accordion-content]')).toContain('βημάτων για να ανακαλυφθεί το πρόβλημα');
    await click('[data-faq=faq-0] [data-slot=accordion-trigger]');
    await waitFor(async () => (await has('[data-faq=faq-0][data-state=open]')) || undefined, 'the first answer', 10_000, 100);
    expect(await has('[data-faq=faq-1][data-state=open]')).toBe(false);
  });
});
