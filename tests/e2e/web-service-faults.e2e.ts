// The real program when the stand-in web service is slow or does not answer: pages show that
// they are loading, the post-sign-in steps go on past a call without answer, and closing the
// program while the sign-out call and an update check hang still ends it within the sign-out
// steps' bound. The test build's time limit is 5 s.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MAIN_TITLE, sleep, waitFor } from './harness';
import { inApp, pageQueries } from './frontend/app';
import { VERSIONS_KEY } from '../../devtools/service/routes/versions';
import { startLedgerScene, type LedgerScene } from './frontend/ledger';

let scene: LedgerScene;

beforeAll(async () => {
  scene = await startLedgerScene({ online: true });
}, 240_000);
afterAll(async () => {
  await scene?.stop();
});

const { exec, has, texts } = pageQueries(() => scene.program);
const until = (what: string, test: () => Promise<boolean> | boolean, ms = 20_000, every = 200) =>
  waitFor(async () => (await test()) || undefined, what, ms, every);
const route = () => inApp<string>(scene.program, 'return String(router.currentRoute.value.name);');

describe('a slow web service', () => {
  it('the portal page shows that it is loading, offers the companies meanwhile, then shows its rows', async () => {
    scene.service.state.faults.add({ method: 'GET', path: '/api/customers', delay_ms: 4000, times: 1 });
    await inApp(scene.program, 'await router.push("/my-tabulexa-users");');
    await until('the loading state', () => has('[data-slot=load-loading]'), 10_000, 100);
    expect(await has('[data-slot=portal-empty]')).toBe(false);
    await scene.program.pageScreenshot('web-service-portal-loading');
    // the wizard's companies come from the ledger and do not wait for the web service
    await scene.program.click('[data-slot=open-wizard]');
    await until('the companies in the wizard', async () => (await texts('[data-slot=client-option]')).length > 0, 3000, 100);
    expect(await has('[data-slot=load-loading]')).toBe(true);
    await exec("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await until('the rows', () => has('[data-slot=portal-row]'), 15_000);
    expect(await has('[data-slot=load-loading]')).toBe(false);
  });

  it('post-sign-in steps with GET /api/targets unanswered mark that step failed and reach the dashboard', async () => {
    scene.service.state.faults.add({ method: 'GET', path: '/api/targets', hang: true });
    await inApp(scene.program, 'await router.push({ name: "post-auth-initialize" });');
    const failed = 'Δεν ήταν δυνατή η φόρτωση των στόχων';
    await until('the failed targets step', async () => (await exec<string>('return document.body.innerText')).includes(failed), 20_000, 100);
    await scene.program.pageScreenshot('web-service-targets-step-failed');
    await until('the dashboard', async () => (await route()) === 'dashboard', 20_000);
    scene.service.state.faults.clear();
  });
});

describe('closing the program while POST /api/logout and the update check do not answer', () => {
  it('runs the sign-out steps to their end and the program ends, the check abandoned', async () => {
    scene.service.state.faults.add({ method: 'POST', path: '/api/logout', hang: true });
    scene.service.state.faults.add({ method: 'GET', path: '/api/app-versions/:target/:arch/:current', hang: true });
    scene.service.state.collections.set(VERSIONS_KEY, [{ id: 9, version: '0.9.0', pub_date: '2026-09-01T10:00:00Z',
      notes: JSON.stringify({ title: 'Έκδοση 0.9', description: 'Διορθώσεις', items: [] }) }]);
    // The update button of the updates page: the updater's check, which gets no answer.
    await inApp(scene.program, 'await router.push("/updates");');
    await until('the update button', () => has('[data-slot=update-button]'), 20_000, 100);
    const asked = scene.service.state.requests.length;
    await scene.program.click('[data-slot=update-button]');
    await until('the update check', () => scene.service.state.requests.slice(asked).some((r) => r.path.startsWith('/api/app-versions/linux/')), 20_000, 100);
    const [main] = await scene.program.windowIds(MAIN_TITLE);
    const pid = (await scene.program.windowProperties(main)).pid;
    expect(pid).toBeGreaterThan(0);
    const closing = Date.now();
    await exec(`
      const app = document.getElementById('app').__vue_app__;
      void app.config.globalProperties.$router.push({ name: 'post-logout', query: { quitApp: 'true' } });`);
    await sleep(1000);
    await scene.program.screenshot('web-service-sign-out-hangs');
    // The sign-out steps wait at most the time limit for each call; nothing waits for the check.
    await until('the main window to close', async () => (await scene.program.windowIds(MAIN_TITLE)).length === 0, 30_000);
    const alive = () => { try { process.kill(pid!, 0); return true; } catch { return false; } };
    await until('the program to end', () => !alive(), 10_000, 100);
    expect(Date.now() - closing).toBeLessThan(30_000);
    expect(scene.service.state.requests.some((r) => r.method === 'POST' && r.path === '/api/logout')).toBe(true);
  });
});
