import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useDatabaseSettingsStore } from './databaseSettings';
import { LoaderRun, type RunStep } from './loader/run';
import {
  postSignInEnding, postSignInSteps, readSignOutQuery, SIGN_OUT_STEP_LIMIT_MS, signOutEnding, signOutSteps,
  type PostSignInSources, type SignOutSources,
} from './steps';

beforeEach(() => { vi.useFakeTimers(); vi.spyOn(console, 'error').mockImplementation(() => undefined); });
afterEach(() => { vi.useRealTimers(); vi.restoreAllMocks(); });

/** Runs the steps on the loader with 350 ms waits; resolves with the reported failures (null: complete). */
async function runSteps(steps: ReturnType<typeof postSignInSteps>, extra = 0): Promise<RunStep[] | null> {
  let result: RunStep[] | null | undefined;
  new LoaderRun(steps, 350, {
    stateChange: () => undefined,
    complete: () => { result = null; },
    hasError: (s) => { result = s; },
  }).start();
  await vi.advanceTimersByTimeAsync(steps.length * 350 + 100 + extra);
  if (result === undefined) throw new Error('run did not finish');
  return result;
}

function signInSources(overrides: Partial<PostSignInSources> = {}) {
  const calls: string[] = [];
  const s: PostSignInSources = {
    userDatabaseSettings: () => ({ host: 'db', driver: '{ODBC Driver 18 for SQL Server}' }),
    setDatabaseSettings: async (f) => { calls.push(`setDatabaseSettings ${JSON.stringify(f)}`); },
    isDatabaseCredentialsValid: async () => { calls.push('isDatabaseCredentialsValid'); return true; },
    loadRecentCustomers: async () => { calls.push('loadRecentCustomers'); },
    loadCategories: async () => { calls.push('loadCategories'); },
    loadTargets: async () => { calls.push('loadTargets'); },
    targetCount: () => 2,
    checkAllTargets: async () => { calls.push('checkAllTargets'); },
    loadActions: async () => { calls.push('loadActions'); },
    initRealtime: () => { calls.push('initRealtime'); return true; },
    startRealtime: () => { calls.push('startRealtime'); return true; },
    ...overrides,
  };
  return { s, calls };
}

describe('post-sign-in steps', () => {
  it('run in their order, 350 ms apart, and open the dashboard', async () => {
    const { s, calls } = signInSources();
    const steps = postSignInSteps(s);
    expect(steps.map((x) => x.text)).toEqual([
      'Σύνδεση με τη βάση δεδομένων', 'Φόρτωση πρόσφατων πελατών', 'Φόρτωση κατηγοριών', 'Φόρτωση στόχων',
      'Έλεγχος ειδοποιήσεων', 'Φόρτωση ενεργειών', 'Εγγραφή στις ειδοποιήσεις',
    ]);
    const result = await runSteps(steps);
    expect(calls).toEqual([
      'setDatabaseSettings {"host":"db","driver":"{ODBC Driver 18 for SQL Server}"}', 'isDatabaseCredentialsValid',
      'loadRecentCustomers', 'loadCategories', 'loadTargets', 'checkAllTargets', 'loadActions', 'initRealtime', 'startRealtime',
    ]);
    expect(postSignInEnding(result)).toEqual({ route: 'dashboard', toast: false });
  });

  it.each([
    ['settings on the user: stored, then tested', { host: 'x' }, true, 'dashboard', true],
    ['no settings on the user: the store is tested as it is', null, true, 'dashboard', false],
    ['settings that fail the test', { host: 'x' }, false, 'invalid-database-settings', true],
    ['no settings and a store that fails the test', null, false, 'invalid-database-settings', false],
  ])('%s', async (_name, settings, valid, route, stored) => {
    const { s, calls } = signInSources({
      userDatabaseSettings: () => settings,
      isDatabaseCredentialsValid: async () => { calls.push('isDatabaseCredentialsValid'); return valid; },
    });
    const result = await runSteps(postSignInSteps(s));
    expect(calls.some((c) => c.startsWith('setDatabaseSettings'))).toBe(stored);
    // later steps still run after a failed database step
    expect(calls.slice(-2)).toEqual(['initRealtime', 'startRealtime']);
    const ending = postSignInEnding(result);
    expect(ending.route).toBe(route);
    if (route === 'invalid-database-settings') {
      expect(ending).toEqual({ route, toast: true, delay: 1000 });
      expect(result!.at(-1)).toMatchObject({ text: 'Σύνδεση με τη βάση δεδομένων', hasError: true, errorText: 'Η βάση δεδομένων δεν είναι έγκυρη' });
    }
  });

  it('settings from the web service that name a library as the driver are refused by the store, never tested', async () => {
    setActivePinia(createPinia());
    const store = useDatabaseSettingsStore();
    const { s, calls } = signInSources({
      userDatabaseSettings: () => ({ host: 'db', driver: '/home/u/Downloads/evil.so', username: 'u', password: 'p', database: 'd' }),
      setDatabaseSettings: (f) => store.setDatabaseSettings(f as Parameters<typeof store.setDatabaseSettings>[0]),
    });
    const result = await runSteps(postSignInSteps(s));
    expect(calls).not.toContain('isDatabaseCredentialsValid');
    expect(store.databaseSettings.driver).toBe('');
    expect(postSignInEnding(result)).toEqual({ route: 'invalid-database-settings', toast: true, delay: 1000 });
  });

  it.each([
    ['recent customers', { loadRecentCustomers: async () => { throw new Error('store file'); } }, 'Δεν ήταν δυνατή η φόρτωση των πρόσφατων πελατών'],
    ['categories', { loadCategories: async () => { throw new Error('down'); } }, 'Δεν ήταν δυνατή η φόρτωση των κατηγοριών'],
    ['real-time set-up', { initRealtime: () => { throw new Error('no socket'); } }, 'Δεν ήταν δυνατή η εγγραφή στις ειδοποιήσεις'],
  ])('only the %s step failing: its cross, and still the dashboard', async (_name, override, errorText) => {
    const result = await runSteps(postSignInSteps(signInSources(override as Partial<PostSignInSources>).s));
    expect(result!.filter((x) => x.hasError).map((x) => x.errorText)).toEqual([errorText]);
    expect(postSignInEnding(result)).toEqual({ route: 'dashboard', toast: false });
  });

  it('with no targets the notification check does nothing and succeeds; a real-time "no user" answer passes', async () => {
    const { s, calls } = signInSources({ targetCount: () => 0, initRealtime: () => false, startRealtime: () => false });
    expect(await runSteps(postSignInSteps(s))).toBeNull();
    expect(calls).not.toContain('checkAllTargets');
  });
});

describe('post-sign-in steps when the web service fails', () => {
  it('a load without answer in time fails its step, a refused one does not; the run reaches the dashboard', async () => {
    const { s } = signInSources({ loadTargets: async () => 'timed-out', loadCategories: async () => 'refused' });
    const result = await runSteps(postSignInSteps(s));
    expect(result!.filter((x) => x.hasError).map((x) => x.text)).toEqual(['Φόρτωση στόχων']);
    expect(postSignInEnding(result)).toEqual({ route: 'dashboard', toast: false });
  });
});

describe('sign-out query', () => {
  it.each([
    [{ quitApp: 'true' }, { quitApp: true, forced: false }, 'close-window'],
    [{ quitApp: 'false' }, { quitApp: false, forced: false }, 'login'],
    [{ quitApp: 'false', forced: 'true' }, { quitApp: false, forced: true }, 'login'],
    [{}, { quitApp: false, forced: false }, 'login'],
    [{ quitApp: 'TRUE', forced: '1' }, { quitApp: false, forced: false }, 'login'],
    [{ quitApp: ['true'], forced: ['true'] }, { quitApp: false, forced: false }, 'login'],
    [{ quitApp: 'true ', forced: 'yes' }, { quitApp: false, forced: false }, 'login'],
  ])('%j -> %j, ending %s', (query, read, ending) => {
    expect(readSignOutQuery(query)).toEqual(read);
    expect(signOutEnding(readSignOutQuery(query))).toBe(ending);
  });
});

describe('sign-out steps', () => {
  function sources(overrides: Partial<SignOutSources> = {}) {
    const calls: string[] = [];
    let realtimeOpen = true;
    const s: SignOutSources = {
      emitCloseApp: async () => { calls.push('close-app'); },
      clearTargets: () => { calls.push('targets'); },
      clearCustomerData: () => { calls.push('customerData'); },
      clearActions: () => { calls.push('actions'); },
      clearCategories: () => { calls.push('categories'); },
      clearDatabaseSettings: async () => { calls.push('databaseSettings'); },
      stopRealtime: () => { calls.push(`stopRealtime ${realtimeOpen}`); const was = realtimeOpen; realtimeOpen = false; return was; },
      logout: async (forced) => { calls.push(`logout forced=${forced}`); },
      ...overrides,
    };
    return { s, calls };
  }

  it.each([
    [{ quitApp: true, forced: false }, 'logout forced=false'],
    [{ quitApp: false, forced: true }, 'logout forced=true'],
  ])('%j: the four steps in order', async (query, logout) => {
    const { s, calls } = sources();
    const steps = signOutSteps(s, query);
    expect(steps.map((x) => x.text)).toEqual(['Κλείσιμο παραθύρων', 'Εκκαθάριση μνήμης', 'Αποσύνδεση από τις ειδοποιήσεις', 'Αποσύνδεση']);
    expect(await runSteps(steps)).toBeNull();
    expect(calls).toEqual(['close-app', 'targets', 'customerData', 'actions', 'categories', 'databaseSettings', 'stopRealtime true', 'stopRealtime false', logout]);
  });

  it('steps that never end fail after their time limit and the run still ends', async () => {
    const never = () => new Promise<void>(() => undefined);
    const { s } = sources({ emitCloseApp: never, logout: never });
    const steps = signOutSteps(s, { quitApp: true, forced: false });
    const result = await runSteps(steps, 2 * SIGN_OUT_STEP_LIMIT_MS);
    expect(result!.filter((x) => x.hasError).map((x) => x.text)).toEqual(['Κλείσιμο παραθύρων', 'Αποσύνδεση']);
  });

  it('a failed hand-over of the empty settings does not fail the memory step; a failed step does not stop the run', async () => {
    const { s, calls } = sources({
      clearDatabaseSettings: async () => { throw new Error('native refused'); },
      emitCloseApp: async () => { throw new Error('no event bus'); },
    });
    const result = await runSteps(signOutSteps(s, { quitApp: false, forced: false }));
    expect(result!.filter((x) => x.hasError).map((x) => x.text)).toEqual(['Κλείσιμο παραθύρων']);
    expect(calls.at(-1)).toBe('logout forced=false');
  });
});
