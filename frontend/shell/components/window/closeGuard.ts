// Closing the main window at any moment: while someone is signed in, a close request (the title
// bar's button, the window manager's, Alt+F4) asks for confirmation and then runs the sign-out
// steps, which close the window at their end; during a sign-out under way it only makes that
// sign-out close the window.
import { reactive } from 'vue';
import type { Router } from 'vue-router';
import type { UnlistenFn } from '@/shell/native/event';
import { WindowHandle } from '@/shell/native/window';

export const closeState = reactive({
  /** The close confirmation of the main window's layout is shown. */
  confirmOpen: false,
  /** The sign-out steps are running. */
  signingOut: false,
  /** The running sign-out ends by closing the window. */
  quitAfterSignOut: false,
  /** The sign-out steps are done: the next close request closes the window. */
  released: false,
});

export type CloseDecision = 'close' | 'confirm' | 'quit-after-sign-out';

export function decideClose(signedIn: boolean): CloseDecision {
  if (closeState.released) return 'close';
  if (closeState.signingOut) return 'quit-after-sign-out';
  return signedIn ? 'confirm' : 'close';
}

/** What a close request of the main window does; true when the window may close now. */
export function onCloseRequest(signedIn: boolean): boolean {
  const decision = decideClose(signedIn);
  if (decision === 'confirm') closeState.confirmOpen = true;
  if (decision === 'quit-after-sign-out') closeState.quitAfterSignOut = true;
  return decision === 'close';
}

/** Takes the main window's close requests over for the rest of the page's life. */
export function guardMainWindowClose(isSignedIn: () => boolean): Promise<UnlistenFn> {
  return new WindowHandle('main').guardClose(() => onCloseRequest(isSignedIn()));
}

/** "Κλείσιμο" of the confirmation: sign out and quit, or quit at the end of the sign-out under way. */
export function signOutAndQuit(router: Router): void {
  closeState.confirmOpen = false;
  if (closeState.signingOut) {
    closeState.quitAfterSignOut = true;
    return;
  }
  void router.push({ name: 'post-logout', query: { quitApp: 'true' } });
}
