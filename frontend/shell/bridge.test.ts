import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from './native/testing/fakeNative';

let native: FakeNative;
let bridge: typeof import('./bridge');

beforeEach(async () => {
  vi.resetModules();
  native = new FakeNative('main').install();
  bridge = await import('./bridge');
});

describe('runSqlQuery', () => {
  it.each([
    ['a JSON array text', '[{"CMPCODE":1},{"CMPCODE":2}]', false, [{ CMPCODE: 1 }, { CMPCODE: 2 }]],
    ['one record without the array wrapper', '{"CMPNAME":"Alpha"}', true, { CMPNAME: 'Alpha' }],
    ['"[]" for a single-record statement that matched nothing', '[]', true, []],
    ['a value split over several rows, joined natively', '[{"A":1},' + '{"A":2}]', false, [{ A: 1 }, { A: 2 }]],
    ['a reply that is not text', null, false, []],
    ['a reply that is not text, single', 42, true, {}],
  ])('parses %s', async (_name, reply, single, expected) => {
    native.on('execute_sql_query', () => reply);
    await expect(bridge.runSqlQuery('SELECT 1', single)).resolves.toEqual(expected);
    expect(native.calls).toEqual([{ cmd: 'execute_sql_query', args: { query: 'SELECT 1' }, options: { json: true } }]);
  });

  it('reads a field of an empty single-record reply as absent', async () => {
    native.on('execute_sql_query', () => '[]');
    const row = await bridge.runSqlQuery<{ CMPNAME?: string }>('SELECT', true);
    expect(row.CMPNAME).toBeUndefined();
  });

  it.each([
    'No connection string set',
    'Failed to connect to the database using the connection string',
    'Query did not return any results',
    'SQLExecDirect: 42S02 (208) Invalid object name',
  ])('passes the refusal "%s" on unchanged', async (text) => {
    native.on('execute_sql_query', () => { throw text; });
    await expect(bridge.runSqlQuery('SELECT')).rejects.toBe(text);
  });

  it('fails with the parse error when the reply is not JSON', async () => {
    native.on('execute_sql_query', () => '{"broken":');
    await expect(bridge.runSqlQuery('SELECT')).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('command wrappers', () => {
  it('send the command names and argument keys of the native side', async () => {
    native
      .on('check_online', () => false)
      .on('check_connection', () => true)
      .on('open_connection', () => null)
      .on('get_connection_string', () => 'Driver={x};')
      .on('set_token', () => null)
      .on('get_token', () => '');
    expect(await bridge.checkOnline()).toBe(false);
    expect(await bridge.checkConnection()).toBe(true);
    expect(await bridge.openConnection('Driver={x};')).toBeUndefined();
    expect(await bridge.getConnectionString()).toBe('Driver={x};');
    expect(await bridge.setToken('abc')).toBeUndefined();
    expect(await bridge.getToken()).toBe('');
    expect(native.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['check_online', {}],
      ['check_connection', {}],
      ['open_connection', { connectionString: 'Driver={x};' }],
      ['get_connection_string', {}],
      ['set_token', { token: 'abc' }],
      ['get_token', {}],
    ]);
  });

  it('pass rejections on unchanged', async () => {
    native.on('get_connection_string', () => { throw 'No connection string set'; });
    await expect(bridge.getConnectionString()).rejects.toBe('No connection string set');
  });
});

describe('getLocalStore', () => {
  beforeEach(() => {
    native
      .on('plugin:path|resolve_directory', (a) => {
        expect(a.directory).toBe('AppLocalData');
        return '/home/u/.local/share/gr.velquor.tabulexa';
      })
      .on('plugin:path|join', (a) => (a.paths as string[]).join('/'))
      .on('plugin:store|load', () => 11)
      .on('plugin:store|get', (a) => (a.key === 'recentCustomers' ? [[1, 2], true] : [null, false]))
      .on('plugin:store|set', () => null)
      .on('plugin:store|save', () => null);
  });

  it('keeps one handle per window, on store.bin in the local data directory, and leaves the file alone', async () => {
    const [first, second] = await Promise.all([bridge.getLocalStore(), bridge.getLocalStore()]);
    const third = await bridge.getLocalStore();
    expect(second).toBe(first);
    expect(third).toBe(first);
    expect(first.path).toBe('/home/u/.local/share/gr.velquor.tabulexa/store.bin');
    expect(native.callsOf('plugin:path|join')).toEqual([{ paths: ['/home/u/.local/share/gr.velquor.tabulexa', 'store.bin'] }]);
    expect(native.calls.some((c) => c.cmd.startsWith('plugin:store|'))).toBe(false);
  });

  it('opens the file on the first operation and reads, writes and saves through it', async () => {
    const store = await bridge.getLocalStore();
    expect(await store.get('recentCustomers')).toEqual([1, 2]);
    expect(await store.get('missing')).toBeUndefined();
    await store.set('recentCustomers', [3]);
    await store.save();
    expect(native.callsOf('plugin:store|load')).toEqual([{ path: '/home/u/.local/share/gr.velquor.tabulexa/store.bin' }]);
    expect(native.callsOf('plugin:store|set')).toEqual([{ rid: 11, key: 'recentCustomers', value: [3] }]);
    expect(native.callsOf('plugin:store|save')).toEqual([{ rid: 11 }]);
  });

  it('fails when the directory cannot be resolved, and tries again on the next call', async () => {
    native.on('plugin:path|resolve_directory', () => { throw 'unknown path'; });
    await expect(bridge.getLocalStore()).rejects.toBe('unknown path');
    native.on('plugin:path|resolve_directory', () => '/data');
    await expect(bridge.getLocalStore()).resolves.toMatchObject({ path: '/data/store.bin' });
  });
});
