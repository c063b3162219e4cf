// The HTTP client, key-value store and updater in the real program, against loopback servers.
import { createHash, createPrivateKey, sign } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { arch } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Child, freePort, makeDirs, Program, programPath, repoRoot, run, startDisplay, waitFor, WebDriver, type Dirs } from './harness';

type Handler = (req: IncomingMessage, body: Buffer, res: ServerResponse) => void;

async function serve(handler: Handler, port = 0): Promise<{ server: Server; base: string }> {
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => handler(req, Buffer.concat(chunks), res));
  });
  await new Promise<void>((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => ok());
  });
  return { server, base: `http://localhost:${(server.address() as AddressInfo).port}` };
}

const close = (s?: Server) => new Promise<void>((ok) => (s ? s.close(() => ok()) : ok()));

// Sends a request through plugin:http the way the front end does: fetch, send, read body.
async function shellFetch(program: Program, clientConfig: Record<string, unknown>) {
  return program.settle<{ status: number; statusText: string; url: string; headers: [string, string][]; body: string }>(
    `const tx = window.__TABULEXA__;
     const rid = await tx.invoke('plugin:http|fetch', { clientConfig: arguments[0] });
     const head = await tx.invoke('plugin:http|fetch_send', { rid });
     const { bodyBase64 } = await tx.invoke('plugin:http|fetch_read_body', { rid });
     const bytes = Uint8Array.from(atob(bodyBase64), (c) => c.charCodeAt(0));
     return { ...head, body: new TextDecoder().decode(bytes) };`,
    [clientConfig],
  );
}

describe('HTTP client and key-value store', () => {
  let dirs: Dirs;
  let program: Program | undefined;
  let web: { server: Server; base: string };

  beforeAll(async () => {
    dirs = makeDirs();
    web = await serve((req, body, res) => {
      if (req.url === '/api/login') {
        res.setHeader('Set-Cookie', ['session=s-42; Max-Age=3600; Path=/; HttpOnly']);
      }
      if (req.url === '/bytes') {
        const bytes = Buffer.alloc(256 * 4096);
        for (let i = 0; i < bytes.length; i++) bytes[i] = i % 256;
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(bytes);
        return;
      }
      if (req.url === '/slow') {
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        const timer = setInterval(() => res.write('x'.repeat(1024)), 50);
        res.on('close', () => clearInterval(timer));
        return;
      }
      res.writeHead(req.url === '/api/missing' ? 404 : 200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ method: req.method, auth: req.headers.authorization ?? null, cookie: req.headers.cookie ?? null,
        body: body.length ? JSON.parse(body.toString('utf8')) : null }));
    });
  });

  afterAll(async () => {
    await program?.stop();
    await close(web?.server);
    if (dirs) rmSync(dirs.root, { recursive: true, force: true });
  });

  it('carries methods, headers, JSON bodies and status codes', async () => {
    program = await Program.start({ dirs });
    await program.useWindow('main');
    const login = await shellFetch(program, {
      method: 'POST',
      url: `${web.base}/api/login`,
      headers: [['Accept', 'application/json'], ['Content-Type', 'application/json']],
      body: JSON.stringify({ email: 'λογιστής@example.test', password: 'secret' }),
    });
    expect(login.ok, JSON.stringify(login)).toBe(true);
    if (!login.ok) return;
    expect(login.value.status).toBe(200);
    expect(login.value.statusText).toBe('OK');
    expect(JSON.parse(login.value.body)).toEqual({ method: 'POST', auth: null, cookie: null,
      body: { email: 'λογιστής@example.test', password: 'secret' } });

    const missing = await shellFetch(program, { method: 'DELETE', url: `${web.base}/api/missing`,
      headers: [['Authorization', 'Bearer t-1']] });
    expect(missing.ok && missing.value.status).toBe(404);
    expect(missing.ok && JSON.parse(missing.value.body)).toMatchObject({ method: 'DELETE', auth: 'Bearer t-1', cookie: 'session=s-42' });
  });

  it('hands a body of every byte value to the page intact, as bytes its web process takes', async () => {
    const r = await program!.settle<{ bytes: boolean; length: number; wrong: number }>(
      `const tx = window.__TABULEXA__;
       const rid = await tx.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0] } });
       await tx.invoke('plugin:http|fetch_send', { rid });
       const read = await tx.invoke('plugin:http|fetch_read_body', { rid }, { body: true });
       const bytes = new Uint8Array(await new Response(read).arrayBuffer());
       let wrong = 0;
       for (let i = 0; i < bytes.length; i++) if (bytes[i] !== i % 256) wrong++;
       return { bytes: read instanceof Uint8Array, length: bytes.length, wrong };`,
      [`${web.base}/bytes`],
    );
    expect(r).toEqual({ ok: true, value: { bytes: true, length: 256 * 4096, wrong: 0 } });
  });

  it('cancels a request under way', async () => {
    const r = await program!.settle<string>(
      `const tx = window.__TABULEXA__;
       const rid = await tx.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0] } });
       await tx.invoke('plugin:http|fetch_send', { rid });
       const body = tx.invoke('plugin:http|fetch_read_body', { rid });
       await tx.invoke('plugin:http|fetch_cancel', { rid });
       try { await body; return 'read'; } catch (e) { return String(e); }`,
      [`${web.base}/slow`],
    );
    expect(r).toEqual({ ok: true, value: 'request cancelled' });
  });

  it('shares one store between windows and keeps it across a restart, with the cookies', async () => {
    const path = `${dirs.appData}/store.bin`;
    const recent = [{ CMPCODE: 7, CMPNAME: 'ΚΑΠΑ ΑΕ' }];
    const rid = await program!.invoke<number>('plugin:store|load', { path });
    expect(rid.ok).toBe(true);
    expect(await program!.invoke('plugin:store|set', { rid: rid.value, key: 'recentCustomers', value: recent }))
      .toEqual({ ok: true, value: null });
    expect(existsSync(path)).toBe(false);

    const created = await program!.invoke('plugin:webview|create_webview_window', {
      options: { label: 'window-1', url: '/', title: 'window-1', width: 800, height: 600 },
    });
    expect(created.ok, JSON.stringify(created)).toBe(true);
    await program!.useWindow('window-1');
    const other = await program!.invoke<number>('plugin:store|load', { path });
    expect(other).toEqual(rid);
    expect(await program!.invoke('plugin:store|get', { rid: other.value, key: 'recentCustomers' }))
      .toEqual({ ok: true, value: [recent, true] });
    expect(await program!.invoke('plugin:store|save', { rid: other.value })).toEqual({ ok: true, value: null });
    expect(JSON.parse(readFileSync(path, 'utf8'))).toEqual({ recentCustomers: recent });

    const jar = join(dirs.appData, '.cookies');
    expect(statSync(jar).mode & 0o777).toBe(0o600);
    expect(readFileSync(jar, 'utf8')).toContain('s-42');

    await program!.stop();
    program = await Program.start({ dirs });
    await program.useWindow('main');
    const again = await program.invoke<number>('plugin:store|load', { path });
    expect(await program.invoke('plugin:store|get', { rid: again.value, key: 'recentCustomers' }))
      .toEqual({ ok: true, value: [recent, true] });
    const me = await shellFetch(program, { method: 'GET', url: `${web.base}/api/users/me` });
    expect(me.ok && JSON.parse(me.value.body).cookie).toBe('session=s-42');
  });

  it('refuses a corrupt store file and leaves it as it was', async () => {
    const path = `${dirs.appData}/broken.bin`;
    writeFileSync(path, '{"recentCustomers": [1, 2');
    const r = await program!.invoke('plugin:store|load', { path });
    expect(r.ok).toBe(false);
    expect(String((r as { error: unknown }).error)).toContain(`store file ${path} is not a valid JSON object`);
    expect(readFileSync(path, 'utf8')).toBe('{"recentCustomers": [1, 2');
  });});

// The throw-away test key: its public half is UPDATE_PUBKEY of the test settings.
function testSigner() {
  const file = readFileSync(join(repoRoot, 'tests/native/plugins/fixtures/test-update.key'), 'utf8');
  const raw = Buffer.from(file.split('\n')[1], 'base64');
  const keyId = raw.subarray(54, 62);
  const seed = raw.subarray(62, 94);
  const key = createPrivateKey({
    key: Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), seed]),
    format: 'der',
    type: 'pkcs8',
  });
  return (data: Buffer, version = '0.9.0') => {
    const sig = sign(null, createHash('blake2b512').update(data).digest(), key);
    const trusted = `timestamp:0\tfile:package.tar\tversion:${version}`;
    const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), key);
    const text = `untrusted comment: test signature\n${Buffer.concat([Buffer.from('ED'), keyId, sig]).toString('base64')}\n` +
      `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
    return Buffer.from(text).toString('base64');
  };
}

describe('updater against a loopback update endpoint', () => {
  let program: Program | undefined;
  let endpoint: { server: Server; base: string } | undefined;
  const pkg = Buffer.alloc(300_000, 7);
  let offered: 'none' | 'update' | 'tampered' = 'none';
  const seen: { url: string; auth: string | undefined }[] = [];
  const machine = arch() === 'x64' ? 'x86_64' : arch() === 'arm64' ? 'aarch64' : arch();

  beforeAll(async () => {
    const signature = testSigner()(pkg);
    // The test settings' update endpoint: http://localhost:38917/api/app-versions/...
    endpoint = await serve((req, _body, res) => {
      seen.push({ url: req.url ?? '', auth: req.headers.authorization });
      if (req.url === '/pkg') {
        const served = offered === 'tampered' ? Buffer.concat([pkg.subarray(0, 1000), Buffer.from([9]), pkg.subarray(1001)]) : pkg;
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': served.length });
        res.end(served);
        return;
      }
      if (offered === 'none') {
        res.writeHead(204);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ version: '0.9.0', pub_date: '2026-12-01', notes: 'Νέα έκδοση',
        platforms: { [`linux-${machine}`]: { url: 'http://localhost:38917/pkg', signature } } }));
    }, 38917);
    program = await Program.start();
    await program.useWindow('main');
  });

  afterAll(async () => {
    await program?.stop();
    await close(endpoint?.server);
  });

  it('answers null when nothing is newer, and the update record otherwise', async () => {
    const none = await program!.invoke('plugin:updater|check', { headers: [['Authorization', 'Bearer tok']] });
    expect(none).toEqual({ ok: true, value: null });
    // The page's own check may come in after this one: look for ours among them.
    expect(seen).toContainEqual({ url: `/api/app-versions/linux/${machine}/0.8.0`, auth: 'Bearer tok' });

    offered = 'update';
    const update = await program!.invoke<Record<string, unknown>>('plugin:updater|check', { headers: [['Authorization', 'Bearer tok']] });
    expect(update.ok).toBe(true);
    expect(update.ok && update.value).toMatchObject({ currentVersion: '0.8.0', version: '0.9.0', date: '2026-12-01',
      body: 'Νέα έκδοση' });
    expect(update.ok && typeof update.value.rid).toBe('number');
  });

  it('downloads with Started, Progress and Finished on the page channel, and refuses a tampered package', async () => {
    const download = () => program!.settle<{ result: unknown; events: { event: string; data?: Record<string, number> }[] }>(
      `const tx = window.__TABULEXA__;
       const update = await tx.invoke('plugin:updater|check', { headers: [] });
       const events = [];
       const onEvent = tx.transformCallback((e) => events.push(e));
       let result;
       try { result = await tx.invoke('plugin:updater|download', { rid: update.rid, onEvent }); }
       catch (e) { result = 'rejected: ' + e; }
       for (let i = 0; i < 100 && !events.some((e) => e.event === 'Finished'); i++) await new Promise((r) => setTimeout(r, 20));
       return { result, events };`,
    );
    const good = await download();
    expect(good.ok, JSON.stringify(good)).toBe(true);
    if (!good.ok) return;
    expect(good.value.result).toBeNull();
    const events = good.value.events;
    expect(events[0]).toEqual({ event: 'Started', data: { contentLength: pkg.length } });
    expect(events.at(-1)).toEqual({ event: 'Finished' });
    const progress = events.filter((e) => e.event === 'Progress');
    expect(progress.reduce((n, e) => n + (e.data?.chunkLength ?? 0), 0)).toBe(pkg.length);

    offered = 'tampered';
    const bad = await download();
    expect(bad.ok && bad.value.result).toBe(
      'rejected: signature verification failed: the package does not match its signature');
  });});

// A ustar archive of regular files.
function tar(files: [string, Buffer | string][]): Buffer {
  const blocks: Buffer[] = [];
  for (const [name, content] of files) {
    const data = Buffer.isBuffer(content) ? content : Buffer.from(content);
    const h = Buffer.alloc(512);
    h.write(name, 0, 100, 'utf8');
    h.write('0000644\0', 100);
    h.write('0000000\0', 108);
    h.write('0000000\0', 116);
    h.write(data.length.toString(8).padStart(11, '0') + '\0', 124);
    h.write('00000000000\0', 136);
    h.write('0', 156);
    h.write('ustar\u000000', 257, 'binary');
    h.fill(' ', 148, 156);
    let sum = 0;
    for (const b of h) sum += b;
    h.write(sum.toString(8).padStart(6, '0') + '\0 ', 148);
    blocks.push(h, data, Buffer.alloc((512 - (data.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return Buffer.concat(blocks);
}

describe('updater install into the program\'s own prefix', () => {
  const id = 'gr.velquor.tabulexa';
  let dirs: Dirs;
  let display: Awaited<ReturnType<typeof startDisplay>> | undefined;
  let driverProcess: Child | undefined;
  let driver: WebDriver | undefined;
  let endpoint: { server: Server; base: string } | undefined;

  afterAll(async () => {
    try {
      await driver?.quit();
    } catch {
      // the session ended with the restart
    }
    await driverProcess?.stop();
    const running = await run('pgrep', ['-f', join(dirs.root, 'opt')], process.env, true);
    for (const pid of running.stdout.split('\n').filter(Boolean)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // gone
      }
    }
    await display?.stop();
    await close(endpoint?.server);
    if (dirs) rmSync(dirs.root, { recursive: true, force: true });
  });

  it('installs the verified package (program, desktop entry, icons) in place of the running program', async () => {
    dirs = makeDirs();
    const prefix = join(dirs.root, 'opt');
    const program = join(prefix, 'bin', 'tabulexa');
    mkdirSync(join(prefix, 'bin'), { recursive: true });
    copyFileSync(programPath, program);
    chmodSync(program, 0o755);
    const script = (version: string) => `#!/bin/sh\necho "tabulexa ${version}" > "$XDG_RUNTIME_DIR/restarted-into"\n`;
    const desktop = `[Desktop Entry]\nType=Application\nName=Tabulexa\nExec=tabulexa\nIcon=${id}\n`;
    const packageOf = (version: string) => tar([
      ['bin/tabulexa', script(version)],
      [`share/applications/${id}.desktop`, desktop],
      [`share/icons/hicolor/32x32/apps/${id}.png`, 'png-32'],
      [`share/icons/hicolor/128x128/apps/${id}.png`, 'png-128'],
      [`share/icons/hicolor/128x128@2/apps/${id}.png`, 'png-256'],
    ]);
    let offeredVersion = '0.9.0';
    let pkg = packageOf(offeredVersion);
    const machine = arch() === 'x64' ? 'x86_64' : arch() === 'arm64' ? 'aarch64' : arch();
    endpoint = await serve((req, _body, res) => {
      if (req.url === '/pkg') {
        res.writeHead(200, { 'Content-Length': pkg.length });
        res.end(pkg);
        return;
      }
      const signature = testSigner()(pkg, offeredVersion);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ version: offeredVersion, platforms: { [`linux-${machine}`]: { url: 'http://localhost:38917/pkg', signature } } }));
    }, 38917);

    display = await startDisplay();
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: dirs.home, XDG_DATA_HOME: dirs.data, XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache, XDG_RUNTIME_DIR: dirs.runtime, ...display.env, TABULEXA_AUTOMATION: '1',
    };
    const port = await freePort();
    driverProcess = new Child('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env });
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await fetch(`${base}/status`)).ok, 'WebKitWebDriver', 20_000);
    driver = await WebDriver.newSession(base, program);
    await driver.setScriptTimeout(60_000);
    await waitFor(async () => (await driver!.execute('return document.readyState')) === 'complete', 'the page', 30_000);

    const install = () => driver!.settle<{ result: unknown; events: string[] }>(
      `const tx = window.__TABULEXA__;
       const update = await tx.invoke('plugin:updater|check', { headers: [['Authorization', 'Bearer tok']] });
       const events = [];
       const onEvent = tx.transformCallback((e) => events.push(e.event));
       const result = await tx.invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent });
       return { result, events };`,
    );
    const installed = await install();
    expect(installed.ok, JSON.stringify(installed)).toBe(true);
    expect(installed.value?.result).toBeNull();
    expect(installed.value?.events[0]).toBe('Started');
    expect(readFileSync(program, 'utf8')).toBe(script('0.9.0'));
    expect(statSync(program).mode & 0o777).toBe(0o755);
    expect(readFileSync(join(prefix, 'share/applications', `${id}.desktop`), 'utf8')).toBe(desktop);
    expect(readFileSync(join(prefix, 'share/icons/hicolor/128x128@2/apps', `${id}.png`), 'utf8')).toBe('png-256');
    expect(readdirSync(join(prefix, 'bin'))).toEqual(['tabulexa']);

    // A second update in the same run goes to the same file, though the running image's file
    // is now the replaced one.
    offeredVersion = '0.9.1';
    pkg = packageOf(offeredVersion);
    const again = await install();
    expect(again.ok, JSON.stringify(again)).toBe(true);
    expect(readFileSync(program, 'utf8')).toBe(script('0.9.1'));
    expect(readdirSync(join(prefix, 'bin'))).toEqual(['tabulexa']);
  });

  it('restarts into the newly installed program', async () => {
    // The program's file was replaced above; a restart must start the new one, not the old image.
    const marker = join(dirs.runtime, 'restarted-into');
    expect(existsSync(marker)).toBe(false);
    void driver!.settle(`await window.__TABULEXA__.invoke('plugin:process|restart', {}); return null;`).catch(() => undefined);
    await waitFor(async () => existsSync(marker), 'the new program to start', 30_000);
    expect(readFileSync(marker, 'utf8')).toBe('tabulexa 0.9.1\n');
  });
});
