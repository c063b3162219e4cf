// Web-service replies past the body limit (API_MAX_BODY_MIB of the settings), through a relay of
// ours in front of the stand-in service that pads chosen replies with white space (still the same
// JSON): the program cuts a longer reply off and the page gets the failure of a dropped
// connection, on sign-in and on a post-sign-in step, while its memory stays low.
import { readFileSync } from 'node:fs';
import { createServer, request, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freePort, MAIN_TITLE, Program, repoRoot, sleep, waitFor } from './harness';
import { appReady, currentPath, inApp } from './frontend/app';
import { ledgerProgramEnv, startLedgerServer, type LedgerServer } from './frontend/ledger';
import { defaultPort, startService, type RunningService } from '../../devtools/service/server';

const settingsFile = process.env.TABULEXA_SETTINGS ?? join(repoRoot, 'config/settings.test.json');
const LIMIT = (JSON.parse(readFileSync(settingsFile, 'utf8')) as { API_MAX_BODY_MIB: number }).API_MAX_BODY_MIB * 1024 * 1024;
const MiB = 1024 * 1024;

/** The reply of `method path` made `size` bytes long; `announced`: with its Content-Length. */
interface Padding { method: string; path: string; size: number; announced: boolean }
let padding: Padding | undefined;

let ledger: LedgerServer;
let service: RunningService;
let relay: Server;
let program: Program;

function write(res: ServerResponse, chunk: Buffer | string): Promise<boolean> {
  if (res.destroyed) return Promise.resolve(false);
  if (res.write(chunk)) return Promise.resolve(true);
  return new Promise((resolve) => {
    const done = (ok: boolean) => { res.off('drain', onDrain); res.off('close', onClose); resolve(ok); };
    const onDrain = () => done(true);
    const onClose = () => done(false);
    res.on('drain', onDrain).on('close', onClose);
  });
}

/** Sends the upstream reply, padded to `pad.size` with spaces after its JSON text, piece by piece. */
async function sendPadded(upstream: IncomingMessage, res: ServerResponse, pad: Padding): Promise<void> {
  const parts: Buffer[] = [];
  for await (const part of upstream) parts.push(part as Buffer);
  const text = Buffer.concat(parts);
  const headers = { ...upstream.headers };
  delete headers['content-length'];
  delete headers['transfer-encoding'];
  if (pad.announced) headers['content-length'] = String(pad.size);
  res.writeHead(upstream.statusCode ?? 200, headers);
  if (!(await write(res, text))) return;
  const spaces = Buffer.alloc(MiB, 0x20);
  for (let left = pad.size - text.length; left > 0; left -= spaces.length) {
    if (!(await write(res, left >= spaces.length ? spaces : spaces.subarray(0, left)))) return;
  }
  res.end();
}

function startRelay(target: number): Promise<Server> {
  const server = createServer((req, res) => {
    const forward = request({ host: '127.0.0.1', port: target, method: req.method, path: req.url, headers: req.headers }, (upstream) => {
      const pad = padding;
      const path = new URL(req.url ?? '/', 'http://relay').pathname;
      if (pad && pad.method === req.method && pad.path === path) {
        void sendPadded(upstream, res, pad).catch(() => res.destroy());
        return;
      }
      res.writeHead(upstream.statusCode ?? 502, upstream.headers);
      upstream.pipe(res);
    });
    forward.on('error', () => res.destroy());
    req.pipe(forward);
  });
  return (async () => {
    for (let attempt = 0; ; attempt++) {
      try {
        await new Promise<void>((resolve, reject) => {
          server.once('error', reject);
          server.listen(defaultPort(), '127.0.0.1', () => resolve());
        });
        return server;
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || attempt >= 300) throw error;
        await sleep(1000);
      }
    }
  })();
}

/** Peak resident memory of a process, in bytes. */
function peakMemory(pid: number): number {
  const kb = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1];
  return Number(kb) * 1024;
}

/** The program and its web processes. */
function processes(pid: number): number[] {
  const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  return [pid, ...children];
}

const bodyText = () => program.exec<string>('return document.body.innerText');
/** From now on, the texts of the notices the page shows, each notice once, in window.__notices. */
const recordNotices = () => program.exec(`
  window.__notices = [];
  const seen = new WeakSet(document.querySelectorAll('[data-sonner-toast]'));
  window.__noticeObserver?.disconnect();
  window.__noticeObserver = new MutationObserver(() => {
    for (const t of document.querySelectorAll('[data-sonner-toast]')) {
      if (seen.has(t) || !t.innerText.trim()) continue;
      seen.add(t);
      window.__notices.push(t.innerText);
    }
  });
  window.__noticeObserver.observe(document.body, { childList: true, subtree: true, characterData: true });`);
const notices = () => program.exec<string[]>('return window.__notices ?? [];');
const until = (what: string, test: () => Promise<boolean> | boolean, ms = 30_000) =>
  waitFor(async () => (await test()) || undefined, what, ms, 150);

beforeAll(async () => {
  ledger = await startLedgerServer();
  service = await startService({ port: await freePort() });
  relay = await startRelay(service.port);
  program = await Program.start({ env: ledgerProgramEnv() });
  await program.useWindow('main');
  await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
}, 420_000);

afterAll(async () => {
  await program?.stop();
  await new Promise<void>((resolve) => (relay ? relay.close(() => resolve()) : resolve()));
  await service?.close();
  await ledger?.close();
});

describe('a post-sign-in step whose reply passes the limit', () => {
  const failed = 'Δεν ήταν δυνατή η φόρτωση των στόχων';
  const steps = async () => {
    const stored = await program.invoke('set_token', { token: 'token-maria' });
    expect(stored.ok).toBe(true);
    await inApp(program, `
      const s = store('userStore');
      s.token = 'token-maria';
      const reply = await s.fetchMe();
      s.setUser({ token: 'token-maria', user: await reply.json() });
      await router.push({ name: 'post-auth-initialize' });`);
  };
  const route = () => inApp<string>(program, 'return String(router.currentRoute.value.name);');

  // A step's call that fails as on a dropped connection: the step goes on, and the notice says
  // that the targets could not be loaded.
  const failedNotice = 'Δεν είναι δυνατή η φόρτωση των στόχων.';

  it('just over, announced or not: the call fails as on a dropped connection, and the steps go on', async () => {
    for (const announced of [true, false]) {
      padding = { method: 'GET', path: '/api/targets', size: LIMIT + 1, announced };
      await recordNotices();
      await steps();
      await until(`the notice of the failed call (announced: ${announced})`, async () => (await notices()).some((n) => n.includes(failedNotice)));
      if (announced) await program.pageScreenshot('web-service-bodies-step-over');
      await until('the dashboard', async () => (await route()) === 'dashboard');
    }
  });

  it('just under: the step takes the reply', async () => {
    padding = { method: 'GET', path: '/api/targets', size: LIMIT - 64 * 1024, announced: false };
    await recordNotices();
    await steps();
    await until('the dashboard', async () => (await route()) === 'dashboard', 60_000);
    await sleep(1000);
    expect((await notices()).join(' | ')).toBe('');
    expect(await bodyText()).not.toContain(failed);
  });
});

describe('sign-in whose reply passes the limit', () => {
  const signIn = async () => {
    await inApp(program, 'await router.push("/auth/login").catch(() => undefined);');
    await until('the sign-in page', () => program.exec<boolean>('return !!document.querySelector(\'[data-page="login"] [data-submit]\')'));
    for (const [field, value] of [['email', 'maria@papadopoulos.test'], ['password', 'password123']]) {
      await program.exec(`
        const el = document.querySelector('[name="' + arguments[0] + '"]');
        el.value = '';
        el.dispatchEvent(new Event('input', { bubbles: true }));`, [field]);
      await program.type(`[name="${field}"]`, value);
    }
    await program.click('[data-page="login"] [data-submit]');
  };
  const refused = 'Δεν είναι δυνατή η σύνδεση σας. Προσπαθήστε ξανά.';

  beforeAll(async () => {
    padding = undefined;
    await inApp(program, 'await router.push("/auth/post-logout?quitApp=false");');
    await until('the sign-in page after sign-out', async () => (await currentPath(program)) === '/auth/login');
  });

  it('just over, and a gigabyte: refused as on a dropped connection, with the memory of the program and its web process low', async () => {
    const [main] = await program.windowIds(MAIN_TITLE);
    const pid = (await program.windowProperties(main)).pid!;
    const before = new Map(processes(pid).map((p) => [p, peakMemory(p)]));
    for (const pad of [
      { method: 'POST', path: '/api/login', size: LIMIT + 1, announced: true },
      { method: 'POST', path: '/api/login', size: LIMIT + 1, announced: false },
      { method: 'POST', path: '/api/login', size: 1024 * MiB, announced: false },
    ]) {
      padding = pad;
      await recordNotices();
      await signIn();
      await until(`the refusal (${pad.size} bytes, announced: ${pad.announced})`, async () => (await notices()).some((n) => n.includes(refused)), 60_000);
      expect(await currentPath(program)).toBe('/auth/login');
    }
    await program.pageScreenshot('web-service-bodies-sign-in-over');
    for (const [p, peak] of before) {
      // The cut-off reply is never held whole: the peaks grow by far less than one limit's worth.
      expect(peakMemory(p) - peak, `peak memory of process ${p}`).toBeLessThan(LIMIT * 4);
    }
  });

  it('just under: signed in', async () => {
    padding = { method: 'POST', path: '/api/login', size: LIMIT - 64 * 1024, announced: true };
    await recordNotices();
    await signIn();
    await waitFor(async () => (await currentPath(program)) !== '/auth/login' || undefined, 'the next page after sign-in', 60_000, 150)
      .catch(async (error) => { throw new Error(`${String(error)}; notices: ${(await notices()).join(' | ')}`); });
    expect((await notices()).filter((n) => n.includes(refused))).toEqual([]);
    padding = undefined;
  });
});
