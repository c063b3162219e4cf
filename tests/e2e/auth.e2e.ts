// Sign-in and onboarding in the real program: the stand-in web service on API_BASE, the fixture
// ledger on a private PostgreSQL server reached through psqlODBC under the SQL Server driver
// names, and a local listener as the connectivity probe.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer as createTcpServer, connect, type Server as TcpServer, type Socket } from 'node:net';
import { join } from 'node:path';
import pg from 'pg';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactsDir, buildDir, freePort, MAIN_TITLE, Program, repoRoot, sleep, waitFor } from './harness';
import { appReady, copyWithKeyboard, currentPath, inApp, keyboard, startStandInForProgram, storeState } from './frontend/app';
import { ledgerSql } from '../ledger/ledger';
import type { RunningService } from '../../devtools/service/server';
import { APP_ORIGIN } from '../../devtools/service/cors';
import { passwordResets, PIN_ALREADY_SENT } from '../../devtools/service/routes/auth';

const pgScript = join(repoRoot, 'tests/support/pg.sh');
// The settings hold a SQL Server address ("host,port" or the host alone); psqlODBC then connects
// to PostgreSQL's default port, where a relay to the private server listens.
const DEFAULT_PG_PORT = 5432;

let program: Program;
let service: RunningService;
let pgEnv: Record<string, string> = {};
let relay: TcpServer | undefined;
const relaySockets = new Set<Socket>();
let probe: TcpServer | undefined;
let probePort = 0;

function listen(server: TcpServer, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
}
const close = (server: TcpServer) => new Promise<void>((resolve) => server.close(() => resolve()));

async function startRelay(target: number): Promise<TcpServer> {
  for (let attempt = 0; ; attempt++) {
    const server = createTcpServer((client) => {
      const upstream = connect(target, '127.0.0.1');
      relaySockets.add(client).add(upstream);
      const drop = () => { client.destroy(); upstream.destroy(); relaySockets.delete(client); relaySockets.delete(upstream); };
      client.on('error', drop).on('close', drop);
      upstream.on('error', drop).on('close', drop);
      client.pipe(upstream).pipe(client);
    });
    try {
      await listen(server, DEFAULT_PG_PORT);
      return server;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || attempt >= 90) throw error;
      await sleep(1000);
    }
  }
}

function psql(sql: string): void {
  execFileSync('bash', [pgScript, 'psql', pgEnv.PG_DIR, '-c', sql], { env: { ...process.env, PG_PSQL_DB: 'postgres' } });
}

async function startProbe(): Promise<void> {
  probe = createTcpServer((socket) => socket.destroy());
  await listen(probe, probePort);
}

beforeAll(async () => {
  const out = execFileSync('bash', [pgScript, 'start'], { encoding: 'utf8' });
  pgEnv = Object.fromEntries(out.trim().split('\n').map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
  psql('CREATE DATABASE ledger OWNER tabulexa');
  const client = new pg.Client({ host: '127.0.0.1', port: Number(pgEnv.PGPORT), user: 'tabulexa', password: 'tabulexa', database: 'ledger' });
  await client.connect();
  const { schema, data } = ledgerSql();
  await client.query(schema);
  await client.query(data);
  await client.end();
  relay = await startRelay(Number(pgEnv.PGPORT));

  probePort = await freePort();
  await startProbe();
  service = await startStandInForProgram();
  program = await Program.start({ env: { ODBCSYSINI: join(buildDir, 'odbc'), TABULEXA_PROBE_PORT: String(probePort) } });
  await program.useWindow('main');
  await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
  await recordNavigations();
});

afterAll(async () => {
  // The program's own output (through WebKitWebDriver), kept to explain a failed run.
  const driver = (program as unknown as { driverProcess?: { stderr: string } } | undefined)?.driverProcess;
  if (driver) {
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'auth-e2e-program.log'), driver.stderr);
  }
  await program?.stop();
  await service?.close();
  for (const s of relaySockets) s.destroy();
  if (relay) await close(relay);
  if (probe?.listening) await close(probe);
  if (pgEnv.PG_DIR) execFileSync('bash', [pgScript, 'stop', pgEnv.PG_DIR]);
});

/** Every router.push of the page is kept in window.__pushes (by name, or path). */
async function recordNavigations(): Promise<void> {
  await inApp(program, `
    if (!window.__pushes) {
      window.__pushes = [];
      const push = router.push.bind(router);
      router.push = (to) => { window.__pushes.push(typeof to === 'string' ? to : (to.name ?? to.path)); return push(to); };
    }`);
}
const pushes = () => program.exec<string[]>('return window.__pushes || []');
const clearPushes = () => program.exec('window.__pushes = []');
const bodyText = () => program.exec<string>('return document.body.innerText');

async function go(path: string): Promise<void> {
  await inApp(program, 'await router.push(arguments[0]).catch(() => undefined);', [path]);
}

async function waitForPage(page: string, timeoutMs = 30_000): Promise<void> {
  await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector(arguments[0])', [`[data-page="${page}"]`])) || undefined,
    `the page ${page}`, timeoutMs, 100);
}

async function waitForText(text: string, timeoutMs = 20_000): Promise<void> {
  await waitFor(async () => (await bodyText()).includes(text) || undefined, `the text "${text}"`, timeoutMs, 100);
}

/** Types into an input as a user does: value set, then its input event. */
async function type(name: string, value: string): Promise<void> {
  await program.exec(`
    const el = document.querySelector('[name="' + arguments[0] + '"]');
    if (!el) throw new Error('no field ' + arguments[0]);
    el.value = arguments[1];
    el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));`, [name, value]);
}

async function click(selector: string): Promise<void> {
  await waitFor(async () => (await program.exec<boolean>(`
    const el = document.querySelector(arguments[0]);
    if (!el || el.disabled) return false;
    el.click();
    return true;`, [selector])) || undefined, `a button ${selector}`, 20_000, 100);
}

const fieldError = (field: string) => program.exec<string | null>(
  'const el = document.querySelector(\'[data-field-error="\' + arguments[0] + \'"]\'); return el ? el.textContent : null;', [field]);

/** Page screenshots in light and dark colour mode. */
async function shots(name: string): Promise<void> {
  for (const mode of ['light', 'dark'] as const) {
    await setMode(mode);
    // the page's own snapshot lags behind the screen a little
    await sleep(1500);
    await program.pageScreenshot(`auth-${name}-${mode}`);
  }
  await setMode('light');
}

/** The colour mode as the mode switch stores it (every window follows the stored value). */
async function setMode(mode: 'light' | 'dark'): Promise<void> {
  await program.exec(`
    localStorage.setItem('vueuse-color-scheme', arguments[0]);
    window.dispatchEvent(new StorageEvent('storage', { key: 'vueuse-color-scheme', newValue: arguments[0], storageArea: localStorage }));
    document.documentElement.classList.remove('light', 'dark');
    document.documentElement.classList.add(arguments[0]);`, [mode]);
}

async function signIn(email: string, password = 'password123'): Promise<void> {
  await go('/auth/login');
  await waitForPage('login');
  await clearPushes();
  await type('email', email);
  await type('password', password);
  await click('[data-page="login"] [data-submit]');
}

async function signOut(): Promise<void> {
  await go('/auth/post-logout?quitApp=false');
  await waitFor(async () => (await currentPath(program)) === '/auth/login' || undefined, 'the sign-in page after sign-out', 30_000, 100);
}

describe('sign-in', () => {
  it('checks both fields before sending anything', async () => {
    await go('/auth/login');
    await waitForPage('login');
    await shots('login');
    const before = service.state.requests.filter((r) => r.path === '/api/login').length;
    await click('[data-page="login"] [data-submit]');
    await waitFor(async () => (await fieldError('password')) || undefined, 'the field messages', 10_000, 100);
    expect(await fieldError('email')).toBe('Η διεύθυνση email δεν είναι έγκυρη');
    expect(await fieldError('password')).toBe('Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες');
    expect(service.state.requests.filter((r) => r.path === '/api/login').length).toBe(before);
  });

  it('a refusal shows its text under the e-mail field', async () => {
    await signIn('maria@papadopoulos.test', 'not-her-password');
    await waitFor(async () => (await fieldError('email')) || undefined, 'the e-mail message', 15_000, 100);
    expect(await fieldError('email')).toBe('These credentials do not match our records.');
    await waitForText('Κάτι πήγε στραβά');
    expect(await currentPath(program)).toBe('/auth/login');
  });

  it('with settings on the web service: token handed over, the seven steps, then the dashboard; sign-out closes the customer windows', async () => {
    await signIn('maria@papadopoulos.test');
    await waitForPage('post-auth-initialize');
    await sleep(1000);
    await program.screenshot('auth-post-auth-initialize-light');
    await waitFor(async () => (await pushes()).includes('dashboard') || undefined, 'the navigation to the dashboard', 30_000, 100);
    expect(await pushes()).toEqual(['post-auth-initialize', 'dashboard']);
    const session = await storeState<{ token: string; user: { id: number } }>(program, 'userStore');
    expect(session.user.id).toBe(1);
    expect(await program.invoke('get_token')).toEqual({ ok: true, value: session.token });
    expect(service.state.userByToken(session.token)?.id).toBe(1);
    const db = await storeState<{ databaseSettings: Record<string, string> }>(program, 'databaseSettings');
    expect(db.databaseSettings).toMatchObject({ host: 'localhost', port: '5432', database: 'ledger', username: 'tabulexa' });
    expect(await program.invoke('check_connection')).toEqual({ ok: true, value: true });
    if (await inApp<boolean>(program, `return router.hasRoute('dashboard');`)) {
      await waitFor(async () => (await currentPath(program)) === '/dashboard' || undefined, 'the dashboard', 30_000, 100);
      await program.pageScreenshot('auth-dashboard-after-sign-in');
    }
    // the web service's requests of the steps, with the session's token
    const paths = service.state.requests.filter((r) => r.headers.authorization === `Bearer ${session.token}`).map((r) => r.path);
    expect(paths).toEqual(expect.arrayContaining(['/api/categories', '/api/targets', '/api/actions']));

    await inApp(program, `await store('windowStore').openWindow('/customer/1', 'Άλφα');`);
    await program.waitForWindow('Άλφα - Tabulexa');
    await program.useWindow('main');
    await clearPushes();
    await go('/auth/post-logout?quitApp=false');
    await waitForPage('post-logout');
    await sleep(700);
    await program.screenshot('auth-post-logout-light');
    await waitFor(async () => (await currentPath(program)) === '/auth/login' || undefined, 'the sign-in page', 30_000, 100);
    expect(await program.invoke('plugin:window|get_all_windows')).toEqual({ ok: true, value: ['main'] });
    expect(await program.windowIds('Άλφα - Tabulexa')).toEqual([]);
    expect(await storeState(program, 'userStore')).toMatchObject({ user: null, token: null });
    expect((await storeState<{ databaseSettings: Record<string, string> }>(program, 'databaseSettings')).databaseSettings)
      .toEqual({ driver: '', host: '', port: '', username: '', password: '', database: '' });
    // an ordinary sign-out ends the session at the web service
    expect(service.state.userByToken(session.token)).toBeUndefined();
    // the native side holds the string of the emptied settings
    expect(await program.invoke('get_connection_string')).toEqual({
      ok: true, value: 'Driver=;Server=;Database=;Uid=;Pwd=;Encrypt=YES;TrustServerCertificate=NO;',
    });
  });
});

describe('database settings page', () => {
  it('without settings: form, check, confirmation, registration, then the steps', async () => {
    await signIn('eleni@empty.test');
    await waitForPage('database-settings');
    await shots('database-settings');
    await click('[data-check]');
    await waitFor(async () => (await fieldError('driver')) || undefined, 'the field messages', 10_000, 100);
    expect(await fieldError('driver')).toBe('Required');
    expect(await fieldError('host')).toBe('Required');
    expect(await fieldError('port')).toBeNull();

    // a wrong password first: the check fails and nothing is registered
    for (const [name, value] of [['host', '127.0.0.1'], ['username', 'tabulexa'], ['password', 'not-the-one'], ['database', 'ledger'],
      ['driver', '{ODBC Driver 18 for SQL Server}']]) await type(name, value);
    await click('[data-check]');
    await waitForText('Τα στοιχεία σύνδεσης δεν είναι έγκυρα.', 20_000);
    expect(await program.exec<boolean>('return !!document.querySelector("[data-register]")')).toBe(false);

    await type('password', 'tabulexa');
    await click('[data-check]');
    await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector("[data-register]")')) || undefined, 'the register button', 20_000, 100);
    expect(await program.exec<boolean>('return document.querySelector(\'[name="host"]\').disabled')).toBe(true);
    expect(await program.invoke('get_connection_string')).toEqual({
      ok: true,
      value: 'Driver={ODBC Driver 18 for SQL Server};Server=127.0.0.1;Database=ledger;Uid=tabulexa;Pwd=tabulexa;Encrypt=YES;TrustServerCertificate=NO;',
    });
    await click('[data-register]');
    await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector("[data-confirm]")')) || undefined, 'the dialog', 10_000, 100);
    await shots('database-settings-confirm');
    // "Επεξεργασία στοιχείων" withdraws the verified state
    await click('[data-confirm-cancel]');
    await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector("[data-check]")')) || undefined, 'the check button', 10_000, 100);
    expect(service.state.offices.get(8)!.database_settings).toBeNull();
    await click('[data-check]');
    await click('[data-register]');
    await click('[data-confirm-action]');
    await waitForPage('post-auth-initialize');
    expect(service.state.offices.get(8)!.database_settings).toEqual({
      driver: '{ODBC Driver 18 for SQL Server}', host: '127.0.0.1', port: '', username: 'tabulexa', password: 'tabulexa', database: 'ledger',
    });
    await waitFor(async () => (await pushes()).includes('dashboard') || undefined, 'the navigation to the dashboard', 30_000, 100);
    expect(await pushes()).toEqual(['database-settings', 'post-auth-initialize', 'dashboard']);
    await signOut();
  });
});

describe('invalid settings page', () => {
  it('a wrong database password leads there; fixing the server lets the retry through', async () => {
    service.state.offices.get(7)!.database_settings!.password = 'rotated-pass';
    await signIn('maria@papadopoulos.test');
    await waitForPage('post-auth-initialize');
    await waitForText('Η βάση δεδομένων δεν είναι έγκυρη', 30_000);
    await waitForText('Αδυναμία πρόσβασης', 30_000);
    await program.screenshot('auth-post-auth-initialize-failed-light');
    await waitForPage('invalid-database-settings', 15_000);
    expect(await pushes()).toEqual(['post-auth-initialize', 'invalid-database-settings']);
    const shown = await program.exec<string[]>('return [...document.querySelectorAll("[data-setting-value]")].map((e) => e.textContent)');
    expect(shown).toEqual(['localhost', '5432', 'ledger', 'tabulexa', '********', 'ODBC 18']);
    await shots('invalid-database-settings');

    const started = Date.now();
    await click('[data-retry]');
    await waitForText('Η επαναφορά της σύνδεσης με τη βάση δεδομένων απέτυχε.', 20_000);
    expect(Date.now() - started).toBeGreaterThanOrEqual(1000);
    expect(await currentPath(program)).toBe('/auth/invalid-database-settings');

    psql("ALTER ROLE tabulexa PASSWORD 'rotated-pass'");
    try {
      await click('[data-retry]');
      await waitFor(async () => (await pushes()).includes('dashboard') || undefined, 'the navigation to the dashboard', 30_000, 100);
      await waitForText('Η επαναφορά της σύνδεσης με τη βάση δεδομένων είναι επιτυχής.');
    } finally {
      psql("ALTER ROLE tabulexa PASSWORD 'tabulexa'");
      service.state.offices.get(7)!.database_settings!.password = 'tabulexa';
    }
    await signOut();
  });
});

describe('no-internet page', () => {
  it('offline, "Ξέχασα τον κωδικό μου" leads there and its way back returns to sign-in', async () => {
    await close(probe!);
    try {
      await go('/auth/login');
      await waitForPage('login');
      await program.click('[data-link="forgot-password"]');
      await waitForPage('internet');
      await sleep(1500);
      await program.pageScreenshot('auth-internet-way-back');
      await program.click('[data-page="internet"] [data-back-to-login]');
      await waitForPage('login');
      expect(await currentPath(program)).toBe('/auth/login');
    } finally {
      await startProbe();
    }
  });

  it('offline, a route that needs internet leads there; the retry leaves once the probe answers', async () => {
    await close(probe!);
    await go('/auth/register');
    await waitForPage('internet');
    expect(await currentPath(program)).toBe('/auth/internet');
    await sleep(1500);
    await shots('internet');
    const variant = () => program.exec<string>('return document.querySelector(\'[data-page="internet"] img\').dataset.variant');
    await setMode('dark');
    await waitFor(async () => (await variant()) === 'dark' || undefined, 'the dark illustration', 10_000, 100);
    await setMode('light');
    await waitFor(async () => (await variant()) === 'light' || undefined, 'the light illustration', 10_000, 100);
    await click('[data-page="internet"] [data-retry]');
    await waitForText('Αποτυχία σύνδεσης', 20_000);
    expect(await currentPath(program)).toBe('/auth/internet');
    await startProbe();
    await clearPushes();
    await click('[data-page="internet"] [data-retry]');
    await waitFor(async () => (await currentPath(program)) !== '/auth/internet' || undefined, 'leaving the page', 20_000, 100);
    expect(await pushes()).toEqual(['/']);
    // "/" goes on to the dashboard through the guard: signed out, that is sign-in
    if (await inApp<boolean>(program, `return router.hasRoute('dashboard');`)) {
      await waitFor(async () => (await currentPath(program)) === '/auth/login' || undefined, 'the sign-in page', 20_000, 100);
    }
  });
});

describe('registration and password reset pages', () => {
  it('registers a new account through the page and returns to sign-in', async () => {
    await go('/auth/register');
    await waitForPage('register');
    await shots('register');
    await click('[data-page="register"] [data-submit]');
    await waitFor(async () => (await fieldError('name')) || undefined, 'the field messages', 10_000, 100);
    expect(await fieldError('name')).toBe('Υποχρεωτικό');
    expect(await fieldError('accept_terms_and_policy')).toBe('Required');
    await type('name', 'Νίκος Νέος');
    await type('email', 'nikos@new.test');
    await type('password', 'abcde');
    await type('password_confirmation', 'abcde');
    await program.exec('document.querySelector(\'[name="accept_terms_and_policy"]\').click()');
    await click('[data-page="register"] [data-submit]');
    await waitForPage('login');
    await waitForText('Επιτυχής εγγραφή');
    expect(service.state.userByEmail('nikos@new.test')?.name).toBe('Νίκος Νέος');
    expect(await program.exec('return document.querySelector(\'[name="email"]\').value')).toBe('');
  });

  it('the password reset page checks the address before any request', async () => {
    await go('/auth/forgot-password');
    await waitForPage('reset-email');
    await shots('forgot-password');
    await click('[data-page="reset-email"] [data-submit]');
    await waitForText('Το email είναι υποχρεωτικό.');
    // a text field as on the sign-in page: the rule sees the blanks as typed
    expect(await program.exec('return document.querySelector(\'[name="email"]\').type')).toBe('text');
    await type('email', ' maria@papadopoulos.test ');
    await click('[data-page="reset-email"] [data-submit]');
    await waitForText('Το email πρέπει να είναι έγκυρο.');
    expect(service.state.requests.some((r) => r.path === '/api/forgot-password')).toBe(false);
    await type('email', 'maria@papadopoulos.t');
    await click('[data-page="reset-email"] [data-submit]');
    await waitForText('Το email πρέπει να είναι έγκυρο.');
    expect(service.state.requests.some((r) => r.path === '/api/forgot-password')).toBe(false);
  });
});

describe('password reset with a PIN', () => {
  const EMAIL = 'giorgos@papadopoulos.test';
  const resetRequests = (path: string) => service.state.requests.filter((r) => r.path === path);

  /** Real keys, fast, from the box `from` on. */
  const typePin = (text: string, from = 0) => keyboard(program, `[data-pin-box="${from}"]`, { type: text });
  const pinBoxes = () => program.exec<string[]>('return Array.from(document.querySelectorAll("[data-pin-box]"), (b) => b.value)');
  const boxesRead = (what: string, expected: string[]) =>
    waitFor(async () => (await pinBoxes()).join() === expected.join() || undefined, `${what}: ${expected.join(' ')}`, 20_000, 100);

  async function askForPin(email: string): Promise<void> {
    await go('/auth/login');
    await waitForPage('login');
    await go('/auth/forgot-password');
    await waitForPage('reset-email');
    await type('email', email);
    await click('[data-page="reset-email"] [data-submit]');
    await waitForPage('reset-pin');
  }

  afterAll(() => {
    const user = service.state.userByEmail(EMAIL);
    if (user) user.password = 'password123';
  });

  it('the PIN is requested from the page, and the PIN with a 0 in it sets the new password', async () => {
    const before = resetRequests('/api/forgot-password').length;
    await askForPin(EMAIL);
    await waitForText('Το email για αποκατάσταση κωδικού στάλθηκε');
    const sent = resetRequests('/api/forgot-password').slice(before);
    expect(sent.map((r) => r.body)).toEqual([{ email: EMAIL }]);
    // the page's own request: from the program's origin, without a bearer token
    expect(sent[0].headers.origin).toBe(APP_ORIGIN);
    expect(sent[0].headers.authorization).toBeUndefined();
    expect(await bodyText()).toContain('αποκαταστήσετε τον κωδικό σας.');
    await shots('reset-pin');

    // the PIN the web service mailed
    passwordResets(service.state).set(EMAIL, '40207');
    // refused letters between the digits change nothing; every digit lands in its box, in order
    await typePin('4a0b2c0');
    await boxesRead('four digits typed', ['4', '0', '2', '0', '']);
    await type('password', 'neos1');
    await type('password_confirmation', 'neos1');
    await click('[data-page="reset-pin"] [data-submit]');
    await waitFor(async () => (await fieldError('token')) || undefined, 'the PIN message', 10_000, 100);
    expect(await fieldError('token')).toBe('Το PIN είναι υποχρεωτικό');
    expect(resetRequests('/api/reset-password')).toHaveLength(0);

    // Backspace in an empty box clears the one before; a whole PIN pasted fills the boxes
    await keyboard(program, '[data-pin-box="4"]', { key: 'BackSpace BackSpace' });
    await boxesRead('two boxes cleared', ['4', '0', '', '', '']);
    await copyWithKeyboard(program, '4 0207');
    await keyboard(program, '[data-pin-box="0"]', { key: 'ctrl+v' });
    await boxesRead('the PIN pasted', ['4', '0', '2', '0', '7']);
    await click('[data-page="reset-pin"] [data-submit]');
    await waitForPage('login');
    await waitForText('Αποκατάσταση κωδικού επιτυχής');
    const reset = resetRequests('/api/reset-password');
    expect(reset.map((r) => r.body)).toEqual([{ token: '40207', password: 'neos1', password_confirmation: 'neos1' }]);
    expect([reset[0].headers.origin, reset[0].headers.authorization]).toEqual([APP_ORIGIN, undefined]);
    expect(service.state.userByEmail(EMAIL)?.password).toBe('neos1');
    expect(passwordResets(service.state).has(EMAIL)).toBe(false);
  });

  it('a PIN already sent opens the PIN stage without a red line; a wrong PIN shows the service\'s text under the boxes', async () => {
    await askForPin(EMAIL);
    await askForPin(EMAIL);
    await waitForText('Το email για αποκατάσταση κωδικού έχει ήδη αποσταλεί');
    expect(await bodyText()).not.toContain(PIN_ALREADY_SENT);
    const pin = passwordResets(service.state).get(EMAIL)!;
    const wrong = String((Number(pin) + 1) % 100_000).padStart(5, '0');
    await typePin(wrong);
    await boxesRead('the PIN typed', [...wrong]);
    await type('password', 'allos1');
    await type('password_confirmation', 'allos1');
    await click('[data-page="reset-pin"] [data-submit]');
    await waitForText('Υπάρχουν λάθη στα πεδία που πρέπει να διορθωθούν.');
    expect(await fieldError('token')).toBe('This password reset PIN is invalid.');
    expect(service.state.userByEmail(EMAIL)?.password).toBe('neos1');
    expect(await currentPath(program)).toBe('/auth/forgot-password');
  });

  it('an address the service does not know keeps the e-mail stage and shows its text in red', async () => {
    await go('/auth/login');
    await waitForPage('login');
    await go('/auth/forgot-password');
    await waitForPage('reset-email');
    await type('email', 'nobody@papadopoulos.test');
    await click('[data-page="reset-email"] [data-submit]');
    await waitForText("We can't find a user with that email address.");
    await waitForText('Δεν είναι δυνατή η λήψη του email.');
    expect(await program.exec<boolean>('return !!document.querySelector(\'[data-page="reset-email"]\')')).toBe(true);
  });
});

describe('closing the main window while signed in', () => {
  it('runs the sign-out steps and ends the program', async () => {
    await signIn('maria@papadopoulos.test');
    await waitFor(async () => (await pushes()).includes('dashboard') || undefined, 'the navigation to the dashboard', 30_000, 100);
    const token = (await storeState<{ token: string }>(program, 'userStore')).token;
    await inApp(program, `await store('windowStore').openWindow('/customer/1', 'Άλφα');`);
    await program.waitForWindow('Άλφα - Tabulexa');
    await program.useWindow('main');
    if (await program.exec<boolean>('return !!document.querySelector(\'[data-window-button="close"]\')')) {
      // the window's own close button, then "Κλείσιμο" in its confirmation
      await click('[data-window-button="close"]');
      await waitForText('Είστε σίγουροι ότι θέλετε να κλείσετε την εφαρμογή;');
      await sleep(1500);
      await program.pageScreenshot('auth-close-confirm-signed-in');
      await program.exec(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Κλείσιμο').click();`);
    } else {
      // what "Κλείσιμο" of the close confirmation does while a user is signed in
      await program.exec(`
        const app = document.getElementById('app').__vue_app__;
        void app.config.globalProperties.$router.push({ name: 'post-logout', query: { quitApp: 'true' } });`);
    }
    await waitFor(async () => ((await program.windowIds(MAIN_TITLE)).length === 0 && (await program.windowIds('Άλφα - Tabulexa')).length === 0) || undefined,
      'every window to close', 30_000, 200);
    expect(service.state.userByToken(token)).toBeUndefined();
  });

  it('over the post-sign-in loader the close button answers; Alt+F4 asks too, then signs out and ends the program', async () => {
    // The program of the test above has ended: a second start, as the user's next one.
    await program.stop();
    program = await Program.start({ env: { ODBCSYSINI: join(buildDir, 'odbc'), TABULEXA_PROBE_PORT: String(probePort) } });
    await program.useWindow('main');
    await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
    await recordNavigations();
    // A slow web service keeps the steps, and their loader, on the screen.
    service.state.faults.add({ method: 'GET', path: '/api/targets', delay_ms: 15_000, times: 1 });
    await signIn('maria@papadopoulos.test');
    await waitForPage('post-auth-initialize');
    await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector("[data-loader]")')) || undefined, 'the loader', 20_000, 100);
    const token = (await storeState<{ token: string }>(program, 'userStore')).token;

    // The title bar's close button, a real click over the loader, asks; "Ακύρωση" keeps the steps going.
    await program.click('[data-window-button="close"]');
    await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector("[data-close-confirm=cancel]")')) || undefined, 'the close confirmation', 10_000, 100);
    await sleep(800);
    await program.pageScreenshot('auth-close-over-loader');
    await program.click('[data-close-confirm=cancel]');
    await waitFor(async () => !(await program.exec<boolean>('return !!document.querySelector("[data-close-confirm]")')) || undefined, 'the confirmation closed', 10_000, 100);
    expect(await currentPath(program)).toBe('/auth/post-auth-initialize');

    // Alt+F4 through the window manager asks as well; "Κλείσιμο" runs the sign-out steps and the program ends.
    const id = await program.waitForWindow(MAIN_TITLE);
    await program.tool('xdotool', ['windowactivate', '--sync', id]);
    await program.tool('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
    await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector("[data-close-confirm=close]")')) || undefined, 'the confirmation after Alt+F4', 10_000, 100);
    expect((await program.windowIds(MAIN_TITLE)).length).toBe(1);
    await program.click('[data-close-confirm=close]');
    await waitFor(async () => (await program.windowIds(MAIN_TITLE)).length === 0 || undefined, 'the main window to close', 40_000, 200);
    expect(service.state.userByToken(token)).toBeUndefined();
  });
});
