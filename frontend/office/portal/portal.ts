// The client portal's operations: its customers at the web service, the push of a company's
// figures and targets, and the answer to a customer's update request.
import { z } from 'zod';
import { anyReply, apiCall, EXCEPTION_TITLE, messageReply } from '@/shell/api';
import { runSqlQuery } from '@/shell/bridge';
import { toast } from '@/shell/toast';
import { useUserStore } from '@/shell/stores/user';
import { useWindowStore } from '@/shell/stores/window';
import { useActionStore, type Action } from '@/shell/stores/actionStore';
import { useCustomerStore } from '@/data/customerStore';
import type { TargetMetricsRow } from '@/data/statements/targetMetrics';
import { useTargetsStore, type Target } from '@/data/targets';
import { clientByNameQuery, officeClientsQuery, type ClientLookup } from './statements';

/** One customer registered in the portal app, as GET /api/customers lists it. */
export interface PortalCustomer {
  id: number | string;
  name: string;
  email: string;
  fcm_token: string | null;
  created_at: string;
  updated_at: string;
  CMPCODE?: number | string | null;
  [field: string]: unknown;
}

/** A company of CMP offered for registration; null columns are absent. */
export const portalCustomerSchema = z.object({
  id: z.union([z.number(), z.string()]),
  name: z.string(),
  email: z.string(),
  fcm_token: z.string().nullable().optional().default(null),
  created_at: z.string().nullable().optional(),
  updated_at: z.string().nullable().optional(),
}).passthrough() as unknown as z.ZodType<PortalCustomer, z.ZodTypeDef, unknown>;

export const portalCustomerListSchema = z.array(portalCustomerSchema);

const registrationReplySchema = z.object({ customer: portalCustomerSchema, message: z.string().optional().default('') })
  .passthrough() as unknown as z.ZodType<RegistrationReply, z.ZodTypeDef, unknown>;

export interface OfficeClient {
  CMPCODE: number;
  CMPNAME?: string;
  EMAIL?: string;
  VAT?: string;
}

export interface PortalUpdate {
  data: { metrics?: TargetMetricsRow; targets: Omit<Target, 'notifications'>[] };
  email: string;
}

export interface PortalRegistration {
  name: string;
  email: string;
  pin: string[];
  password: string;
}

export interface RegistrationReply {
  customer: PortalCustomer;
  message: string;
}

/** A company found by name: the lookup's columns. */
export interface FoundClient {
  CMPCODE: number;
  CMPNAME?: string;
  EMAIL?: string | null;
}

export const UPDATED_TITLE = 'Επιτυχής ενημέρωση';
export const UPDATED_TEXT = 'Τα στοιχεία του πελατή ενημερώθηκαν.';
export const UPDATE_FAILED_TEXT = 'Δεν είναι δυνατή η ενημέρωση του πελατή.';

export function notFoundText(name: string): string {
  return `Ο πελάτης με όνομα ${name} δεν βρέθηκε στη βάση. Σε περίπτωση έχετε αλλάξει το όνομα του πελατή, επικοινωνήστε με την Υπηρεσία Υποστήριξης.`;
}

const token = () => useUserStore().token;

/** The portal customers, or null when they cannot be had (after the toast). */
export async function fetchPortalCustomers(): Promise<PortalCustomer[] | null> {
  const result = await apiCall('/api/customers', { token: token(), contentType: false, schema: portalCustomerListSchema });
  if (result.kind !== 'success') {
    if (result.kind === 'exception') console.error(result.error);
    toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η λήψη των πελατών MyTabulexa.' });
    return null;
  }
  return result.data;
}

export async function fetchOfficeClients(): Promise<OfficeClient[]> {
  const rows = await runSqlQuery<OfficeClient[]>(officeClientsQuery());
  return Array.isArray(rows) ? rows : [];
}

/** The first company of CMP named exactly `name`, or undefined when there is none. */
export async function findClient(name: string, lookup: ClientLookup): Promise<FoundClient | undefined> {
  const reply = await runSqlQuery<unknown>(clientByNameQuery(name, lookup), true);
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return undefined;
  const code = (reply as FoundClient).CMPCODE;
  return code === undefined || code === null || Number(code) === 0 ? undefined : reply as FoundClient;
}

/**
 * The company's target metrics and targets (copies without notifications), pushed to `email`;
 * undefined when the office's targets are not known (a push would empty the customer's list).
 */
export async function buildPortalUpdate(code: number, email: string): Promise<PortalUpdate | undefined> {
  const store = useTargetsStore();
  if (!store.loaded && (await store.loadTargets()) !== 'loaded') return undefined;
  const [metrics] = await useCustomerStore().getTargetMetrics([code]);
  const targets = store.getCMPTargets(code).map((target) => {
    const { notifications: _notifications, ...rest } = target;
    return JSON.parse(JSON.stringify(rest)) as Omit<Target, 'notifications'>;
  });
  return { data: { ...(metrics ? { metrics } : {}), targets }, email };
}

/** Pushes the company's figures to the portal; true when the web service accepted them, false when it refused or could not be reached. */
export async function sendPortalUpdate(code: number, email: string): Promise<boolean> {
  const body = await buildPortalUpdate(code, email);
  if (!body) return false;
  const result = await apiCall('/api/notify', { method: 'POST', token: token(), body, schema: anyReply });
  if (result.kind === 'exception') console.error(result.error);
  return result.kind === 'success';
}

/** "Ενημέρωση Τώρα": pushes to a signed-up customer found in CMP by its portal name. */
export async function pushToCustomer(customer: PortalCustomer): Promise<void> {
  if (customer.fcm_token === null) {
    toast.error('Αδυναμία ενημέρωσης', {
      description: 'Ο πελάτης δεν έχει εγγραφεί ακόμη στο MyTabulexa. Ενημερώστε τον πελάτη να ακολουθήσει στο email εγγραφής που του στάλθηκε.',
    });
    return;
  }
  try {
    const found = await findClient(customer.name, 'push');
    if (!found) {
      toast.error(EXCEPTION_TITLE, { description: notFoundText(customer.name) });
      return;
    }
    if (await sendPortalUpdate(found.CMPCODE, customer.email)) {
      toast.success(UPDATED_TITLE, { description: UPDATED_TEXT });
      customer.updated_at = new Date().toISOString();
    } else {
      toast.error(EXCEPTION_TITLE, { description: UPDATE_FAILED_TEXT });
    }
  } catch {
    // A failed statement stops the push unreported.
  }
}

/** "Άνοιγμα σε νέο παράθυρο": the company found by name in a customer window. */
export async function openCustomerWindow(customer: PortalCustomer): Promise<void> {
  try {
    const found = await findClient(customer.name, 'window');
    if (!found) {
      toast.error(EXCEPTION_TITLE, { description: notFoundText(customer.name) });
      return;
    }
    await useWindowStore().openWindow(`/customer/${found.CMPCODE}`, String(found.CMPNAME ?? ''));
  } catch {
    // unreported, as for the push
  }
}

/** "Διαγραφή": true when the web service removed the customer. */
export async function deletePortalCustomer(customer: PortalCustomer): Promise<boolean> {
  try {
    const result = await apiCall(`/api/delete-customer/${encodeURIComponent(String(customer.id))}`, {
      method: 'DELETE', token: token(), schema: messageReply,
    });
    if (result.kind === 'exception') throw result.error;
    if (result.kind === 'success') {
      toast.success('Επιτυχής διαγραφή', { description: result.data?.message });
      return true;
    }
    toast.error(EXCEPTION_TITLE, { description: result.reply.message || undefined });
  } catch (error) {
    console.error(error);
    toast.error(EXCEPTION_TITLE);
  }
  return false;
}

/** Registers a company in the portal; the reply on success, nothing otherwise. */
export async function registerPortalCustomer(values: { name: string; email: string; pin: string[] }): Promise<RegistrationReply | undefined> {
  const body: PortalRegistration = { name: values.name, email: values.email, pin: [...values.pin], password: values.pin.join('') };
  const result = await apiCall('/api/create-customer', { method: 'POST', token: token(), body, schema: registrationReplySchema });
  if (result.kind === 'success') return result.data;
  if (result.kind === 'exception') console.error(result.error);
  toast.error(EXCEPTION_TITLE, { description: 'Δεν είναι δυνατή η εγγραφή του πελατή στο MyTabulexa.' });
  return undefined;
}

/** "Ενημέρωση Πελάτη": pushes to the requesting company and marks the request handled here. */
export async function answerRequest(request: Action): Promise<void> {
  const name = String(request.data?.action_user ?? '');
  try {
    const found = await findClient(name, 'request');
    if (!found) {
      toast.error(EXCEPTION_TITLE, { description: notFoundText(name) });
      return;
    }
    if (!(await sendPortalUpdate(found.CMPCODE, String(found.EMAIL ?? '')))) {
      toast.error(EXCEPTION_TITLE, { description: UPDATE_FAILED_TEXT });
      return;
    }
    toast.success(UPDATED_TITLE, { description: UPDATED_TEXT });
    const entry = useActionStore().requestActions.find((a) => a.id === request.id);
    if (entry) {
      entry.read_at = new Date().toISOString();
      entry.data.handler_name = useUserStore().user?.name ?? '';
    }
  } catch {
    // unreported: the request stays new
  }
}
