// The steps after sign-in and at sign-out, and where each run leads.
import { API_TIME_LIMIT_MS } from '@/shell/api';
import type { LoaderStep, RunStep } from './loader/run';

export const STEP_DELAY_MS = 350;
export const INVALID_SETTINGS_DELAY_MS = 1000;

/** What the post-sign-in steps call, by name. */
export interface PostSignInSources {
  userDatabaseSettings(): Record<string, unknown> | null | undefined;
  setDatabaseSettings(fields: Record<string, unknown>): Promise<void>;
  isDatabaseCredentialsValid(): Promise<boolean>;
  loadRecentCustomers(): Promise<void>;
  loadCategories(): Promise<unknown>;
  loadTargets(): Promise<unknown>;
  targetCount(): number;
  checkAllTargets(): Promise<unknown>;
  loadActions(): Promise<unknown>;
  initRealtime(): unknown;
  startRealtime(): unknown;
}

export const DATABASE_STEP_ERROR = 'Η βάση δεδομένων δεν είναι έγκυρη';

export function postSignInSteps(s: PostSignInSources): LoaderStep[] {
  return [
    {
      text: 'Σύνδεση με τη βάση δεδομένων',
      afterText: 'Η βάση δεδομένων συνδέθηκε',
      errorText: DATABASE_STEP_ERROR,
      action: async () => {
        const settings = s.userDatabaseSettings();
        if (settings !== null && settings !== undefined) await s.setDatabaseSettings(settings);
        if (!(await s.isDatabaseCredentialsValid())) throw new Error(DATABASE_STEP_ERROR);
      },
    },
    {
      text: 'Φόρτωση πρόσφατων πελατών',
      afterText: 'Οι πρόσφατοι πελάτες φορτώθηκαν',
      errorText: 'Δεν ήταν δυνατή η φόρτωση των πρόσφατων πελατών',
      action: () => s.loadRecentCustomers(),
    },
    {
      text: 'Φόρτωση κατηγοριών',
      afterText: 'Οι κατηγορίες φορτώθηκαν',
      errorText: 'Δεν ήταν δυνατή η φόρτωση των κατηγοριών',
      action: () => unlessTimedOut(s.loadCategories()),
    },
    {
      text: 'Φόρτωση στόχων',
      afterText: 'Οι στόχοι φορτώθηκαν',
      errorText: 'Δεν ήταν δυνατή η φόρτωση των στόχων',
      action: () => unlessTimedOut(s.loadTargets()),
    },
    {
      text: 'Έλεγχος ειδοποιήσεων',
      afterText: 'Οι ειδοποιήσεις ελεγχήθηκαν',
      errorText: 'Δεν ήταν δυνατός ο έλεγχος των ειδοποιήσεων',
      action: async () => {
        if (s.targetCount() > 0) await s.checkAllTargets();
      },
    },
    {
      text: 'Φόρτωση ενεργειών',
      afterText: 'Οι ενεργειές φορτώθηκαν',
      errorText: 'Δεν ήταν δυνατή η φόρτωση των ενεργειών',
      action: () => s.loadActions(),
    },
    {
      text: 'Εγγραφή στις ειδοποιήσεις',
      afterText: 'Η εγγραφή στις ειδοποιήσεις ολοκληρώθηκε',
      errorText: 'Δεν ήταν δυνατή η εγγραφή στις ειδοποιήσεις',
      action: async () => {
        await s.initRealtime();
        await s.startRealtime();
      },
    },
  ];
}

/**
 * A load that reports its failure with its own toast leaves its step successful; one whose
 * call got no answer in time fails it.
 */
async function unlessTimedOut(load: Promise<unknown>): Promise<void> {
  if ((await load) === 'timed-out') throw new Error('the web service did not answer in time');
}

export type PostSignInEnding = { route: 'dashboard'; toast: false } | { route: 'invalid-database-settings'; toast: true; delay: number };

/** Where a finished post-sign-in run goes: `failed` are the run's steps as the loader reports them. */
export function postSignInEnding(steps: readonly RunStep[] | null): PostSignInEnding {
  const databaseFailed = (steps ?? []).some((s) => s.hasError && s.errorText === DATABASE_STEP_ERROR);
  return databaseFailed
    ? { route: 'invalid-database-settings', toast: true, delay: INVALID_SETTINGS_DELAY_MS }
    : { route: 'dashboard', toast: false };
}

// Sign-out -----------------------------------------------------------------------------------

export interface SignOutQuery {
  quitApp: boolean;
  forced: boolean;
}

/** The query of the sign-out page: each flag is on for the text "true" exactly. */
export function readSignOutQuery(query: Record<string, unknown>): SignOutQuery {
  const on = (value: unknown) => value === 'true';
  return { quitApp: on(query.quitApp), forced: on(query.forced) };
}

export interface SignOutSources {
  emitCloseApp(): Promise<void>;
  clearTargets(): void;
  clearCustomerData(): void;
  clearActions(): void;
  /** The next sign-in loads them anew; a failed load then shows none rather than the previous user's. */
  clearCategories(): void;
  /** Hands empty settings over; the step does not wait for it. */
  clearDatabaseSettings(): Promise<void>;
  stopRealtime(): unknown;
  logout(forced: boolean): Promise<void>;
}

/**
 * How long one sign-out step may take: a web-service call's limit and a margin. The steps
 * always end, so the session is always closed and the window closes or returns to sign-in.
 */
export const SIGN_OUT_STEP_LIMIT_MS = API_TIME_LIMIT_MS + 2000;

export function signOutSteps(s: SignOutSources, query: SignOutQuery): LoaderStep[] {
  return withLimit(SIGN_OUT_STEP_LIMIT_MS, [
    {
      text: 'Κλείσιμο παραθύρων',
      afterText: 'Τα δευτερεύοντα παράθυρα έχουν κλείσει.',
      errorText: 'Αδυναμία τερματισμού των παραθύρων. Παρακαλώ κλείστε τα δευτερεύοντα παράθυρα χειροκίνητα.',
      action: () => s.emitCloseApp(),
    },
    {
      text: 'Εκκαθάριση μνήμης',
      afterText: 'Απολευθερώθηκε η δεσμευμένη μνήμη απο το Tabulexa',
      errorText: 'Αδυναμία εκκαθάρισης μνήμης',
      action: () => {
        s.clearTargets();
        s.clearCustomerData();
        s.clearActions();
        s.clearCategories();
        // The fields are emptied at once; the native hand-over is not waited for and may fail.
        try {
          void s.clearDatabaseSettings().catch((error) => console.error(error));
        } catch (error) {
          console.error(error);
        }
        void Promise.resolve(s.stopRealtime()).catch(() => undefined);
      },
    },
    {
      text: 'Αποσύνδεση από τις ειδοποιήσεις',
      afterText: 'Η σύνδεση με τις ειδοποιήσεις τερματίστηκε.',
      errorText: 'Αποτυχία αποσύνδεσης από τις ειδοποιήσεις. Η σύνδεση τερματίστηκε αναγκαστικά από το σύστημα.',
      action: async () => {
        await s.stopRealtime();
      },
    },
    {
      text: 'Αποσύνδεση',
      afterText: 'Ο χρήστης αποσυνδέθηκε με επιτυχία.',
      errorText: 'Αποτυχία αποσύνδεσης χρήστη. Η συνεδρία έκλεισε αναγκαστικά από το σύστημα.',
      action: () => s.logout(query.forced),
    },
  ]);
}

function withLimit(timeLimit: number, steps: LoaderStep[]): LoaderStep[] {
  return steps.map((step) => ({ ...step, timeLimit }));
}

export type SignOutEnding = 'close-window' | 'login';

export function signOutEnding(query: SignOutQuery): SignOutEnding {
  return query.quitApp ? 'close-window' : 'login';
}
