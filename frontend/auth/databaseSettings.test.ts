import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';

const native = vi.hoisted(() => ({
  held: null as string | null,
  reachable: true,
  fetches: [] as { url: string; init: RequestInit }[],
}));

vi.mock('@/shell', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell')>()),
  openConnection: vi.fn(async (text: string) => { native.held = text; }),
  checkConnection: vi.fn(async () => native.held !== null && native.reachable),
  getConnectionString: vi.fn(async () => {
    if (native.held === null) throw 'No connection string set';
    return native.held;
  }),
  shellFetch: vi.fn(async (url: string, init: RequestInit) => {
    native.fetches.push({ url, init });
    return new Response('{"driver":"x"}', { status: 201 });
  }),
}));

import { openConnection, useUserStore } from '@/shell';
import { API_BASE } from '@/settings';
import {
  buildConnectionString, settingsFromConnectionString, useDatabaseSettingsStore, type ConnectionSettings,
} from './databaseSettings';

const office: ConnectionSettings = {
  driver: '{ODBC Driver 18 for SQL Server}', host: 'sql.office.lan', port: '1433',
  username: 'tabulexa', password: 'p=ss', database: 'Λογιστική',
};

beforeEach(() => {
  setActivePinia(createPinia());
  native.held = null;
  native.reachable = true;
  native.fetches = [];
  vi.mocked(openConnection).mockClear();
});

describe('connection string', () => {
  it.each([
    [office, false, 'Driver={ODBC Driver 18 for SQL Server};Server=sql.office.lan,1433;Database=Λογιστική;Uid=tabulexa;Pwd=p=ss;Encrypt=YES;TrustServerCertificate=NO;'],
    [{ ...office, port: '' }, true, 'Driver={ODBC Driver 18 for SQL Server};Server=sql.office.lan;Database=Λογιστική;Uid=tabulexa;Pwd=p=ss;Encrypt=YES;TrustServerCertificate=YES;'],
    [{ ...office, port: '  ', username: '' }, false, 'Driver={ODBC Driver 18 for SQL Server};Server=sql.office.lan,  ;Database=Λογιστική;Uid=;Pwd=p=ss;Encrypt=YES;TrustServerCertificate=NO;'],
    // values that would add pairs are written braced
    [{ ...office, password: 'a;Database=master', port: '' }, false, 'Driver={ODBC Driver 18 for SQL Server};Server=sql.office.lan;Database=Λογιστική;Uid=tabulexa;Pwd={a;Database=master};Encrypt=YES;TrustServerCertificate=NO;'],
    [{ ...office, password: '{x}', port: '' }, false, 'Driver={ODBC Driver 18 for SQL Server};Server=sql.office.lan;Database=Λογιστική;Uid=tabulexa;Pwd={{x}}};Encrypt=YES;TrustServerCertificate=NO;'],
  ])('builds %j (trust %s)', (fields, trust, expected) => {
    expect(buildConnectionString(fields, trust)).toBe(expected);
  });

  it.each([
    office,
    { ...office, port: '' },
    { ...office, host: 'fe80::1', port: '' },
    { ...office, password: 'a;b}c{d=e', username: 'x;y', database: 'db}' },
    { ...office, password: '{x}' },
    { driver: '', host: '', port: '', username: '', password: '', database: '' },
  ])('reads back %j unchanged', (fields) => {
    const text = buildConnectionString(fields, false);
    expect(settingsFromConnectionString(text)).toEqual(fields);
    expect(buildConnectionString(settingsFromConnectionString(text), false)).toBe(text);
  });

  it.each([
    ['Server=h;Driver=d;Driver=e;noequals;=v;Uid=;Pwd=a=b', { driver: 'e', host: 'h', port: '', username: '', password: 'a=b', database: '' }],
    ['Server=h,1,2;server=x;Database=d;', { driver: '', host: 'h', port: '1,2', username: '', password: '', database: 'd' }],
  ])('reads %s', (text, expected) => {
    expect(settingsFromConnectionString(text)).toEqual(expected);
  });
});

describe('databaseSettings store', () => {
  it('merges fields, keeps null and missing ones, and stores the string every time', async () => {
    const store = useDatabaseSettingsStore();
    await store.setDatabaseSettings(office);
    expect(native.held).toBe(store.connectionString);
    await store.setDatabaseSettings({ port: null, password: '', host: undefined });
    expect(store.databaseSettings).toEqual({ ...office, password: '' });
    await store.setDatabaseSettings({});
    expect(openConnection).toHaveBeenCalledTimes(3);
  });

  const loadedCases: [Partial<ConnectionSettings>, boolean][] = [
    [{}, true],
    [{ port: '' }, true],
    ...(['driver', 'host', 'username', 'password', 'database'] as const)
      .map((key): [Partial<ConnectionSettings>, boolean] => [{ [key]: '' }, false]),
  ];
  it.each(loadedCases)('is loaded with %j replaced: %s', async (change, loaded) => {
    const store = useDatabaseSettingsStore();
    await store.setDatabaseSettings({ ...office, ...change });
    expect(store.isDatabaseSettingsLoaded).toBe(loaded);
  });

  it.each([
    ['{ODBC Driver 17 for SQL Server}', true],
    ['{ODBC Driver 18 for SQL Server}', true],
    ['', true],
    ['/home/u/Downloads/evil.so', false],
    ['{/home/u/Downloads/evil.so}', false],
    ['ODBC Driver 18 for SQL Server', false],
    ['{odbc driver 18 for sql server}', false],
    ['{SQLite3}', false],
    ['{ODBC Driver 18 for SQL Server};Driver=/tmp/x.so', false],
  ])('accepts the driver %j: %s', async (driver, accepted) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = useDatabaseSettingsStore();
    await store.setDatabaseSettings(office);
    vi.mocked(openConnection).mockClear();
    const held = native.held;
    const attempt = store.setDatabaseSettings({ ...office, driver, host: 'other.lan' });
    if (accepted) {
      await attempt;
      expect(store.databaseSettings.driver).toBe(driver);
      expect(openConnection).toHaveBeenCalledTimes(1);
    } else {
      await expect(attempt).rejects.toThrow('Failed to connect to the database using the connection string');
      // nothing merged, nothing stored; the reason is in the console
      expect(store.databaseSettings).toEqual(office);
      expect(native.held).toBe(held);
      expect(openConnection).not.toHaveBeenCalled();
      expect(String(error.mock.calls[0]?.[1])).toContain('is not one this installation accepts');
    }
    error.mockRestore();
  });

  it('tests the held string and stores the current one again only on success', async () => {
    const store = useDatabaseSettingsStore();
    expect(await store.isDatabaseCredentialsValid()).toBe(false);
    expect(native.held).toBeNull();
    await store.setDatabaseSettings(office);
    native.reachable = false;
    expect(await store.isDatabaseCredentialsValid()).toBe(false);
    expect(openConnection).toHaveBeenCalledTimes(1);
    native.reachable = true;
    expect(await store.isDatabaseCredentialsValid()).toBe(true);
    expect(openConnection).toHaveBeenCalledTimes(2);
  });

  it('posts the six fields in order with the session token', async () => {
    const user = useUserStore();
    user.token = 'tok';
    const store = useDatabaseSettingsStore();
    await store.setDatabaseSettings(office);
    const response = await store.createDatabaseSettings();
    expect(response.status).toBe(201);
    expect(native.fetches).toHaveLength(1);
    const [{ url, init }] = native.fetches;
    expect(url).toBe(`${API_BASE}/api/database-settings`);
    expect(init.method).toBe('POST');
    expect(init.headers).toMatchObject({ Authorization: 'Bearer tok', Accept: 'application/json', 'Content-Type': 'application/json' });
    expect(Object.keys(JSON.parse(init.body as string))).toEqual(['driver', 'host', 'port', 'username', 'password', 'database']);
  });

  it('rebuilds the fields from the held string in another window, leaving the string and its connections as they are', async () => {
    native.held = buildConnectionString(office, false);
    const store = useDatabaseSettingsStore();
    await store.setDatabaseSettingsFromConnectionString();
    expect(store.databaseSettings).toEqual(office);
    expect(native.held).toBe(buildConnectionString(office, false));
    expect(openConnection).not.toHaveBeenCalled();
  });

  it('logs and keeps the fields when no string is held', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = useDatabaseSettingsStore();
    await store.setDatabaseSettingsFromConnectionString();
    expect(error).toHaveBeenCalledWith('Failed to get connection string:', 'No connection string set');
    expect(Object.values(store.databaseSettings).every((v) => v === '')).toBe(true);
    expect(openConnection).not.toHaveBeenCalled();
    error.mockRestore();
  });
});
