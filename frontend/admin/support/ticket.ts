// The support ticket: its rules, the choices of the form, the frequent questions and the send.
import { z } from 'zod';
import { apiCall, EXCEPTION_TITLE } from '@/shell/api';
import { toast } from '@/shell/toast';
import { EMAIL_INVALID, type FieldErrors, type FormValues } from '@/auth/forms/rules';
import { fieldErrors } from '../account/account';

export const TICKET_FIELDS = ['title', 'category', 'severity', 'description', 'email'] as const;
export type TicketField = (typeof TICKET_FIELDS)[number];

export interface SupportTicket {
  title: string;
  category: string;
  severity: string;
  description: string;
  email: string;
}

export const ticketSchema = z.object({
  title: z.string().min(1, { message: 'Ο τίτλος είναι υποχρεωτικός' }),
  category: z.string().min(1, { message: 'Παρακαλώ επιλέξτε κατηγορία' }),
  severity: z.string().min(1, { message: 'Παρακαλώ επιλέξτε σοβαρότητα' }),
  description: z.string().min(10, { message: 'Η περιγραφή πρέπει να είναι τουλάχιστον 10 χαρακτήρες' }),
  email: z.string().email({ message: EMAIL_INVALID }),
});

/** The form's values as sent: the five fields, each a text ("" when never set). */
export function ticketBody(values: FormValues<TicketField>): SupportTicket {
  const text = (field: TicketField) => (typeof values[field] === 'string' ? (values[field] as string) : '');
  return { title: text('title'), category: text('category'), severity: text('severity'), description: text('description'), email: text('email') };
}

/** The first message of every failing field. */
export function validateTicket(values: FormValues<TicketField>): FieldErrors<TicketField> {
  const result = ticketSchema.safeParse(ticketBody(values));
  const errors: FieldErrors<TicketField> = {};
  if (result.success) return errors;
  for (const issue of result.error.issues) {
    const field = issue.path[0] as TicketField;
    errors[field] ??= issue.message;
  }
  return errors;
}

/** The form's starting values: empty, with the signed-in user's address. */
export function startingValues(email: unknown): Record<TicketField, string> {
  return { title: '', category: '', severity: '', description: '', email: typeof email === 'string' ? email : '' };
}

export const CATEGORIES = [
  { value: 'technical', label: 'Τεχνικό Θέμα', icon: 'lucide:bug' },
  { value: 'billing', label: 'Τιμολόγηση', icon: 'lucide:heart' },
  { value: 'feature', label: 'Αίτηση Νέας Λειτουργίας', icon: 'lucide:rocket' },
  { value: 'general', label: 'Γενικό', icon: 'lucide:message-square' },
] as const;

export const SEVERITIES = [
  { value: 'low', label: 'Χαμηλή' },
  { value: 'medium', label: 'Μέτρια' },
  { value: 'high', label: 'Υψηλή' },
] as const;

export const FREQUENT_QUESTIONS = [
  {
    question: 'Πόσο χρόνο χρειάζεται για να απαντηθεί το ticket;',
    answer: 'Συνήθως απαντάμε σε όλα τα tickets σε 24 ώρες. Τα Υψηλής Προτεραιότητας tickets συνήθως λαμβάνουν απάντηση σε 2 έως 4 ώρες.',
  },
  {
    question: 'Ποιες πληροφορίες πρέπει να παρέχω στο ticket;',
    answer: 'Παρακαλώ παρέχετε όσες πληροφορίες είναι δυνατόν, περιλαμβανομένων των βημάτων για να ανακαλυφθεί το πρόβλημα, των μηνυμάτων σφάλματος, των στιγμιότυπων και οποιασδήποτε σχετική πληροφορία.',
  },
  {
    question: 'Που μπορώ να ενημερωθώ για την κατάσταση του ticket μετά την υποβολή;',
    answer: 'Θα σας σταλεί email επιβεβαίωσης με το ticket σας, καθώς και ενημερώσεις μέσω email σχετικά με την κατάσταση του ticket. Σε ορισμένες περιπτώσεις μπορεί να εποκοινωνήσει τηλεφωνικά η ομάδα εξυπηρετησης προκειμένου να λυθεί το πρόβλημα.',
  },
] as const;

export const SENT_TITLE = 'Επιτυχία!';
export const SENT_DESCRIPTION = 'Το ticket σας υποβλήθηκε με επιτυχία.';
/** How long the success notice stays before the form starts again. */
export const RESET_AFTER_MS = 1500;

/** The reply to a sent ticket: an object (its `message` and `ticket` are not used). */
const sentReplySchema = z.object({}).passthrough();

export type SendOutcome = { sent: true } | { sent: false; errors: FieldErrors<TicketField> };

/**
 * Posts the ticket and shows the outcome's toast. A refusal returns the texts of its
 * `errors` for the form's own fields; a request that fails outright or a reply that is
 * not JSON returns none.
 */
export async function sendTicket(ticket: SupportTicket, token: string | null): Promise<SendOutcome> {
  const result = await apiCall('/api/tickets', { method: 'POST', token, body: ticket, schema: sentReplySchema });
  if (result.kind === 'exception') {
    console.error(result.error);
    toast.error(EXCEPTION_TITLE);
    return { sent: false, errors: {} };
  }
  if (result.kind === 'success') {
    toast.success(SENT_TITLE, { description: SENT_DESCRIPTION });
    return { sent: true };
  }
  const { message, errors } = result.reply;
  toast.error(EXCEPTION_TITLE, typeof message === 'string' && message !== '' ? { description: message } : undefined);
  return { sent: false, errors: fieldErrors(errors, TICKET_FIELDS) };
}
