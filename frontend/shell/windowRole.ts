// What App runs at start by window role, and the listeners through which every window
// follows the changes other windows announce.
import {
  CATEGORIES_UPDATED, TARGET_CREATED, TARGET_UPDATED, TARGETS_UPDATED, listenCloseSubwindow, listenEvent,
} from './events';
import { EXCEPTION_TITLE } from './api';
import { notifyPageRecovered, pageRecovered } from './recovery';
import { toast } from './toast';
import { userSchema, type User } from './stores/user';

interface Identified { id: unknown }

export interface WindowRoleSources {
  label: string;
  getToken(): Promise<string>;
  session: {
    token: string | null;
    fetchMe(): Promise<Response>;
    setUser(reply: { user: User; token: string }): void;
  };
  releaseSlot(label: string): void;
  restoreDatabaseSettings(): Promise<void>;
  loadTargets(): Promise<void>;
  loadCategories(): Promise<void>;
  replaceCategories(list: unknown[]): void;
  targets: {
    replaceAll(list: Identified[]): void;
    /** Replaces the target with the same id; returns the record now in the list. */
    replaceOne(target: Identified): Identified;
    /** Appends the target; returns the record now in the list. */
    append(target: Identified): Identified;
    checkAllTargets(): Promise<unknown>;
    checkTarget(target: Identified): Promise<unknown>;
  };
}

export type RestoreOutcome = 'main' | 'restored' | 'refused' | 'failed';

/** Restores the main window's session in a customer window. */
async function restoreSession(s: WindowRoleSources): Promise<'restored' | 'refused' | 'failed'> {
  try {
    s.session.token = await s.getToken();
    const response = await s.session.fetchMe();
    const reply: unknown = await response.json();
    const checked = userSchema.safeParse(reply);
    if (!response.ok || !checked.success) {
      toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατό το άνοιγμα του παραθύρου.' });
      return 'refused';
    }
    const user = checked.data as unknown as User;
    s.session.setUser({ token: s.session.token as string, user });
    await s.restoreDatabaseSettings();
    await s.loadTargets();
    await s.loadCategories();
    return 'restored';
  } catch (error) {
    console.error(error);
    return 'failed';
  }
}

async function attachChangeListeners(s: WindowRoleSources): Promise<void> {
  await Promise.all([
    listenEvent<unknown[]>(CATEGORIES_UPDATED, (data) => s.replaceCategories(data)),
    listenEvent<Identified[]>(TARGETS_UPDATED, async (data) => {
      s.targets.replaceAll(data);
      await s.targets.checkAllTargets();
    }),
    listenEvent<Identified>(TARGET_UPDATED, async (target) => {
      await s.targets.checkTarget(s.targets.replaceOne(target));
    }),
    listenEvent<Identified>(TARGET_CREATED, async (target) => {
      await s.targets.checkTarget(s.targets.append(target));
    }),
  ]);
}

/** The start-up of App for its window's role. */
export async function startWindowRole(s: WindowRoleSources): Promise<RestoreOutcome> {
  let outcome: RestoreOutcome = 'main';
  if (s.label === 'main') {
    await listenCloseSubwindow((label) => s.releaseSlot(label));
  } else {
    outcome = await restoreSession(s);
    if (outcome === 'refused') return outcome;
    if (outcome === 'restored' && pageRecovered()) notifyPageRecovered();
  }
  await attachChangeListeners(s);
  return outcome;
}
