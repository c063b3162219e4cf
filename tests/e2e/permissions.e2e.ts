// The permission table in the real program: which window may call what, and the app, path,
// os and process commands as a page sees them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program } from './harness';

const acl = (cmd: string) => `Command ${cmd} not allowed by ACL`;

describe('permission table in the running program', () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
    await program.useWindow('main');
  });

  afterAll(async () => {
    await program?.stop();
  });

  it('answers the identity, path and os commands in the main window', async () => {
    expect(await program.invoke('plugin:app|version')).toEqual({ ok: true, value: '0.8.0' });
    expect(await program.invoke('plugin:app|name')).toEqual({ ok: true, value: 'Tabulexa' });
    expect(await program.invoke('plugin:app|identifier')).toEqual({ ok: true, value: 'gr.velquor.tabulexa' });
    const shell = await program.invoke<string>('plugin:app|shell_version');
    expect(shell.ok && typeof shell.value === 'string' && shell.value.length > 0).toBe(true);

    const dir = await program.invoke<string>('plugin:path|resolve_directory', { directory: 'AppLocalData' });
    expect(dir).toEqual({ ok: true, value: program.dirs.appData });
    expect(await program.invoke('plugin:path|join', { paths: [program.dirs.appData, 'store.bin'] })).toEqual({
      ok: true,
      value: `${program.dirs.appData}/store.bin`,
    });
    expect(await program.invoke('plugin:os|platform')).toEqual({ ok: true, value: 'linux' });
    expect(await program.invoke('plugin:os|family')).toEqual({ ok: true, value: 'unix' });
  });

  it('refuses what the table does not allow, with the ACL text', async () => {
    for (const cmd of [
      'plugin:window|center',
      'plugin:window|unmaximize',
      'plugin:nosuch|thing',
      'plugin:App|version',
      'plugin:app|app_hide',
      'plugin:webview|print',
    ]) {
      expect(await program.invoke(cmd), cmd).toEqual({ ok: false, error: acl(cmd) });
    }
    expect(await program.invoke('plugin:menu|new')).toEqual({
      ok: false,
      error: 'plugin:menu|new is not supported on this platform',
    });
  });

  it('bounds the HTTP client by its scope', async () => {
    const refused = await program.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'http://127.0.0.1:1420/' } });
    expect(refused).toEqual({ ok: false, error: 'url not allowed on the configured scope: http://127.0.0.1:1420/' });
    const ftp = await program.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'ftp://localhost/x' } });
    expect(ftp).toEqual({ ok: false, error: 'scheme ftp not supported' });
    const admitted = await program.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'http://localhost:1/' } });
    expect(admitted.ok).toBe(true);
    await program.invoke('plugin:http|fetch_cancel', { rid: admitted.value });
  });

  it('keeps the updater to "main" and refuses every command to an unlisted window', async () => {
    // From "main" the updater is past the check (whatever the update endpoint answers).
    const fromMain = await program.invoke('plugin:updater|check', { headers: [] });
    if (!fromMain.ok) expect(String(fromMain.error)).not.toContain('not allowed by ACL');

    for (const label of ['window-2', 'popup']) {
      await program.useWindow('main');
      const created = await program.invoke('plugin:webview|create_webview_window', {
        options: { label, url: '/', title: label, width: 800, height: 600 },
      });
      expect(created.ok, JSON.stringify(created)).toBe(true);
    }

    await program.useWindow('window-2');
    expect(await program.invoke('plugin:updater|check', { headers: [] })).toEqual({
      ok: false,
      error: acl('plugin:updater|check'),
    });
    expect(await program.invoke('plugin:app|version')).toEqual({ ok: true, value: '0.8.0' });
    await program.screenshot('permissions-window-2');

    await program.useWindow('popup');
    for (const cmd of ['plugin:app|version', 'plugin:window|close', 'plugin:event|emit']) {
      expect(await program.invoke(cmd, { event: 'x' }), cmd).toEqual({ ok: false, error: acl(cmd) });
    }
    // The program's own commands are not subject to the table.
    expect(await program.invoke('get_token')).toEqual({ ok: true, value: '' });
  });
});
