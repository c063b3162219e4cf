import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Router } from 'vue-router';
import { closeState, onCloseRequest, signOutAndQuit } from './closeGuard';

const reset = () => Object.assign(closeState, { confirmOpen: false, signingOut: false, quitAfterSignOut: false, released: false });

describe('closing the main window', () => {
  beforeEach(reset);

  it.each<[string, Partial<typeof closeState>, boolean, boolean, Partial<typeof closeState>]>([
    ['nobody signed in: it closes at once', {}, false, true, { confirmOpen: false }],
    ['signed in: it asks first and stays', {}, true, false, { confirmOpen: true }],
    ['during the sign-out steps: they end by closing it', { signingOut: true }, true, false, { quitAfterSignOut: true, confirmOpen: false }],
    ['after the sign-out steps: it closes', { released: true }, true, true, {}],
  ])('%s', (_name, state, signedIn, closes, after) => {
    Object.assign(closeState, state);
    expect(onCloseRequest(signedIn)).toBe(closes);
    expect(closeState).toMatchObject(after);
  });

  it('"Κλείσιμο" signs out with quitting, or marks the running sign-out to quit', () => {
    const push = vi.fn(async () => undefined);
    const router = { push } as unknown as Router;
    closeState.confirmOpen = true;
    signOutAndQuit(router);
    expect(push).toHaveBeenCalledExactlyOnceWith({ name: 'post-logout', query: { quitApp: 'true' } });
    expect(closeState.confirmOpen).toBe(false);
    closeState.signingOut = true;
    signOutAndQuit(router);
    expect(push).toHaveBeenCalledTimes(1);
    expect(closeState.quitAfterSignOut).toBe(true);
  });
});
