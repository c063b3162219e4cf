// A page loaded again by the native side after its web process ended unexpectedly.
import { toast } from './toast';
import { userSchema, type User } from './stores/user';

export { pageRecovered } from './pageRecovered';

export const PAGE_RECOVERED_TITLE = 'Η σελίδα φορτώθηκε ξανά';
export const PAGE_RECOVERED_TEXT = 'Η σελίδα σταμάτησε απρόσμενα και άνοιξε πάλι.';

/** The short notice that the page was loaded again. */
export function notifyPageRecovered(): void {
  toast.info(PAGE_RECOVERED_TITLE, { description: PAGE_RECOVERED_TEXT });
}

export interface MainRecoverySources {
  recovered(): boolean;
  getToken(): Promise<string>;
  session: {
    token: string | null;
    fetchMe(): Promise<Response>;
    setUser(reply: { user: User; token: string }): void;
  };
}

/**
 * The main window's recovery, for the navigation guard: in a recovered page, the first call signs
 * the user in again with the native token, as sign-in leaves it, and resolves to the path where
 * the session is prepared again (the post-sign-in steps, or the database settings when the office
 * has none). Every other call, and a page whose user cannot be restored, resolves to null.
 */
export function mainRecovery(s: MainRecoverySources): () => Promise<string | null> {
  let restoring: Promise<string | null> | undefined;
  let taken = false;
  return async () => {
    if (!s.recovered()) return null;
    restoring ??= restoreMainSession(s);
    const landing = await restoring;
    if (landing === null || taken) return null;
    taken = true;
    return landing;
  };
}

async function restoreMainSession(s: MainRecoverySources): Promise<string | null> {
  try {
    const token = await s.getToken();
    if (!token) return null;
    s.session.token = token;
    const response = await s.session.fetchMe();
    const checked = userSchema.safeParse(await response.json());
    if (!response.ok || !checked.success) {
      s.session.token = null;
      return null;
    }
    const user = checked.data as unknown as User;
    s.session.setUser({ token, user });
    notifyPageRecovered();
    return user.database_settings !== null && user.database_settings !== undefined ? '/auth/post-auth-initialize' : '/auth/database-settings';
  } catch (error) {
    console.error(error);
    s.session.token = null;
    return null;
  }
}
