// What the sign-in and onboarding pages do on their buttons, apart from the page itself.
// Each takes what it acts on, so that the same code runs in the window and in tests.
import { z, type ZodTypeAny } from 'zod';
import { ReplyShapeError } from '@/shell/api';
import { loginReplySchema } from '@/shell/stores/user';
import { fieldErrorsFromReply, type FieldErrors, type FormValues, type LoginField, type RegisterField, type ResetField } from './forms/rules';

export type Fetch = (url: string, init: { method: string; headers: Record<string, string>; body?: string }) => Promise<Response>;

export interface Notices {
  success(title: string, options?: { description?: string }): void;
  info(title: string, options?: { description?: string }): void;
  error(title: string, options?: { description?: string }): void;
}

export type Navigate = (to: { name: string } | string) => Promise<unknown> | unknown;

const JSON_HEADERS = { 'Content-Type': 'application/json', Accept: 'application/json' };

/** A successful reply that is not of the given shape throws. */
async function post(fetch: Fetch, url: string, body: unknown, shape?: ZodTypeAny): Promise<{ ok: boolean; reply: any }> {
  const response = await fetch(url, { method: 'POST', headers: { ...JSON_HEADERS }, body: JSON.stringify(body) });
  // The body is read as JSON before the status is looked at: a page that is not JSON is an exception.
  const reply = await response.json();
  if (response.ok && shape) {
    const checked = shape.safeParse(reply);
    if (!checked.success) throw new ReplyShapeError(`POST ${url}`, checked.error.issues);
  }
  return { ok: response.ok, reply };
}

const hasErrors = (reply: any) => typeof reply === 'object' && reply !== null && typeof reply.errors === 'object' && reply.errors !== null;

// Sign-in ------------------------------------------------------------------------------------

export interface SignInDeps {
  fetch: Fetch;
  url: string;
  setUser(reply: any): void;
  setToken(token: string): Promise<void>;
  navigate: Navigate;
  toast: Notices;
  setErrors(errors: FieldErrors<LoginField>): void;
}

export const SIGN_IN_FAILED = 'Δεν είναι δυνατή η σύνδεση σας. Προσπαθήστε ξανά.';

export async function signIn(values: FormValues<LoginField>, d: SignInDeps): Promise<void> {
  try {
    const { ok, reply } = await post(d.fetch, d.url, { email: values.email, password: values.password }, loginReplySchema);
    if (ok) {
      d.setUser(reply);
      await d.setToken(reply.token);
      const settings = reply?.user?.database_settings;
      await d.navigate({ name: settings !== null && settings !== undefined ? 'post-auth-initialize' : 'database-settings' });
      return;
    }
    if (hasErrors(reply)) {
      d.setErrors(fieldErrorsFromReply(['email', 'password'], reply.errors));
      d.toast.error('Κάτι πήγε στραβά', { description: reply.message });
    } else {
      d.toast.error('Κάτι πήγε στραβά', { description: SIGN_IN_FAILED });
    }
  } catch {
    // Not written to the console: the request carried the password.
    d.toast.error('Προέκυψε σφάλμα', { description: SIGN_IN_FAILED });
  }
}

// Registration -------------------------------------------------------------------------------

export interface RegisterDeps {
  fetch: Fetch;
  url: string;
  navigate: Navigate;
  toast: Notices;
  setErrors(errors: FieldErrors<RegisterField>): void;
}

export const REGISTER_FIELDS: RegisterField[] = ['name', 'email', 'password', 'password_confirmation', 'office_name', 'accept_terms_and_policy'];

export async function register(body: Record<string, unknown>, d: RegisterDeps): Promise<void> {
  try {
    const { ok, reply } = await post(d.fetch, d.url, body);
    if (ok) {
      d.toast.success('Επιτυχής εγγραφή', { description: 'Χρησιμοποιήστε το email και τον κωδικό σας για να συνδεθείτε.' });
      await d.navigate('/auth/login');
      return;
    }
    if (hasErrors(reply)) {
      d.setErrors(fieldErrorsFromReply(REGISTER_FIELDS, reply.errors));
      d.toast.error('Προέκυψε σφάλμα', { description: reply.message });
    } else {
      d.toast.error('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η εγγραφή σας. Προσπαθήστε ξανά.' });
    }
  } catch (error) {
    // The error is a transport or parse failure; it carries no field values.
    console.error(error instanceof Error ? error.message : 'register request failed');
    d.toast.error('Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η εγγραφή σας. Προσπαθήστε αργότερα.' });
  }
}

// Password reset -----------------------------------------------------------------------------

export const PIN_ALREADY_SENT = 'Σας έχει ήδη αποσταλεί στην ηλεκτρονική σας διεύθυνση.';
const CHECK_INBOX = 'Παρακαλούμε ελέγξτε την ηλεκτρονική σας διεύθυνση.';

export interface PinRequestDeps {
  fetch: Fetch;
  url: string;
  toast: Notices;
}

export interface PinRequestOutcome {
  pinStage: boolean;
  /** The refusal text to show in the e-mail stage; undefined leaves the line as it is. */
  serverMessage?: string;
}

/** The PIN request for an address that passed the page's own checks. */
export async function requestPin(email: string, d: PinRequestDeps): Promise<PinRequestOutcome> {
  try {
    const { ok, reply } = await post(d.fetch, d.url, { email });
    if (ok) {
      d.toast.success('Το email για αποκατάσταση κωδικού στάλθηκε', { description: CHECK_INBOX });
      return { pinStage: true };
    }
    if (reply?.message === PIN_ALREADY_SENT) {
      d.toast.info('Το email για αποκατάσταση κωδικού έχει ήδη αποσταλεί', { description: CHECK_INBOX });
      return { pinStage: true };
    }
    d.toast.error('Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η λήψη του email.' });
    return { pinStage: false, serverMessage: typeof reply?.message === 'string' ? reply.message : '' };
  } catch {
    d.toast.error('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η λήψη του email από το σύστημα. Προσπαθήστε αργότερα.' });
    return { pinStage: false };
  }
}

export interface ResetDeps {
  fetch: Fetch;
  url: string;
  navigate: Navigate;
  toast: Notices;
  setErrors(errors: FieldErrors<ResetField>): void;
}

/** The reset request: the PIN as one text of its digits, and the new password twice. */
export function resetBody(values: FormValues<ResetField>): Record<string, unknown> {
  return {
    token: ((values.token as string[] | undefined) ?? []).join(''),
    password: values.password,
    password_confirmation: values.password_confirmation,
  };
}

export async function resetPassword(values: FormValues<ResetField>, d: ResetDeps): Promise<void> {
  const failed = 'Δεν είναι δυνατή η αποκατάσταση του κωδικού.';
  try {
    const { ok, reply } = await post(d.fetch, d.url, resetBody(values));
    if (ok) {
      d.toast.success('Αποκατάσταση κωδικού επιτυχής', { description: 'Χρησιμοποιήστε τον νέο κωδικό για να συνδεθείτε.' });
      await d.navigate('/auth/login');
      return;
    }
    if (hasErrors(reply)) {
      d.setErrors(fieldErrorsFromReply(['token', 'password', 'password_confirmation'], reply.errors));
      d.toast.error('Προέκυψε σφάλμα', { description: 'Υπάρχουν λάθη στα πεδία που πρέπει να διορθωθούν.' });
    } else {
      d.toast.error('Προέκυψε σφάλμα', { description: failed });
    }
  } catch {
    d.toast.error('Προέκυψε σφάλμα', { description: `${failed} Προσπαθήστε αργότερα.` });
  }
}

// Database settings --------------------------------------------------------------------------

export interface SettingsStore {
  setDatabaseSettings(fields: Record<string, unknown>): Promise<void>;
  isDatabaseCredentialsValid(): Promise<boolean>;
  createDatabaseSettings(): Promise<Response>;
}

/** The check step: hand the values over and test them; true when they are valid. */
export async function checkSettings(values: Record<string, unknown>, store: SettingsStore, toast: Notices): Promise<boolean> {
  await store.setDatabaseSettings({
    host: values.host ?? '',
    port: values.port ?? '',
    username: values.username ?? '',
    password: values.password ?? '',
    database: values.database ?? '',
    driver: values.driver ?? '',
  });
  if (await store.isDatabaseCredentialsValid()) {
    toast.success('Επιτυχής επαλήθευση', { description: 'Τα στοιχεία σύνδεσης είναι έγκυρα.' });
    return true;
  }
  toast.error('Κάτι πήγε στραβά', { description: 'Τα στοιχεία σύνδεσης δεν είναι έγκυρα.' });
  return false;
}

const REGISTER_SETTINGS_FAILED = 'Δεν είναι δυνατή η καταχώριση των στοιχείων σύνδεσης της βάσης.';

/** The stored settings as the web service answers them: an object of optional texts. */
const storedSettingsSchema = z.object({
  driver: z.string().nullish(), host: z.string().nullish(), port: z.union([z.string(), z.number()]).nullish(),
  username: z.string().nullish(), password: z.string().nullish(), database: z.string().nullish(),
}).passthrough();

/** The register step; true once the web service stored the settings and the steps follow. */
export async function registerSettings(store: SettingsStore, toast: Notices, navigate: Navigate): Promise<boolean> {
  try {
    const response = await store.createDatabaseSettings();
    if (!response.ok) {
      toast.error('Κάτι πήγε στραβά', { description: REGISTER_SETTINGS_FAILED });
      return false;
    }
    const checked = storedSettingsSchema.safeParse(await response.json());
    if (!checked.success) throw new ReplyShapeError('POST /api/database-settings', checked.error.issues);
    const { driver, host, port, username, password, database } = checked.data;
    await store.setDatabaseSettings({ driver, host, port: port === null || port === undefined ? port : String(port), username, password, database });
    toast.success('Επιτυχής καταχώριση', { description: 'Τα στοιχεία σύνδεσης καταχωρήθηκαν επιτυχώς.' });
    await navigate({ name: 'post-auth-initialize' });
    return true;
  } catch {
    toast.error('Προέκυψε σφάλμα', { description: REGISTER_SETTINGS_FAILED });
    return false;
  }
}

// Retry pages --------------------------------------------------------------------------------

export const RETRY_WAIT_MS = 1000;

export interface DatabaseRetryDeps {
  isDatabaseCredentialsValid(): Promise<boolean>;
  checkAllTargets(): Promise<unknown>;
  loadActions(): Promise<unknown>;
  navigate: Navigate;
  toast: Notices;
  wait(ms: number): Promise<void>;
}

/** One retry of the invalid-settings page; resolves when the page may be used again. */
export async function retryDatabase(d: DatabaseRetryDeps): Promise<boolean> {
  const valid = await d.isDatabaseCredentialsValid().catch(() => false);
  await d.wait(RETRY_WAIT_MS);
  if (!valid) {
    d.toast.error('Αδυναμία σύνδεσης', { description: 'Η επαναφορά της σύνδεσης με τη βάση δεδομένων απέτυχε.' });
    return false;
  }
  d.toast.success('Επιτυχής σύνδεση', { description: 'Η επαναφορά της σύνδεσης με τη βάση δεδομένων είναι επιτυχής.' });
  try {
    await d.checkAllTargets();
    await d.loadActions();
  } catch (error) {
    console.error(error);
    return false;
  }
  await d.navigate({ name: 'dashboard' });
  return true;
}

export interface InternetRetryDeps {
  checkOnline(): Promise<boolean>;
  navigate: Navigate;
  toast: Notices;
}

export async function retryInternet(d: InternetRetryDeps): Promise<boolean> {
  const online = await d.checkOnline().catch(() => false);
  if (online) {
    await d.navigate('/');
    return true;
  }
  d.toast.error('Αποτυχία σύνδεσης', {
    description: 'Η σύνδεση στο internet δεν είναι επιτυχής. Παρακαλούμε ελέγξτε τη σύνδεση σας και προσπαθείστε ξανά.',
  });
  return false;
}

export const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
