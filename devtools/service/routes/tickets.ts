// Support tickets sent from the support page.
import { authenticate, isReply, json, refusal, type RouteModule } from '../http';
import type { ServiceState } from '../state';
import { Checker, isRecord } from '../validate';

export const TICKETS_KEY = 'tickets';
export const TICKET_CATEGORIES = ['technical', 'billing', 'feature', 'general'] as const;
export const TICKET_SEVERITIES = ['low', 'medium', 'high'] as const;

export interface TicketRecord {
  id: number;
  user_id: number;
  office_id: number;
  title: string;
  category: string;
  severity: string;
  description: string;
  email: string;
  status: 'open';
  created_at: string;
}

export function tickets(state: ServiceState): TicketRecord[] {
  let list = state.collections.get(TICKETS_KEY) as TicketRecord[] | undefined;
  if (!Array.isArray(list)) {
    list = [];
    state.collections.set(TICKETS_KEY, list);
  }
  return list;
}

function oneOf(check: Checker, field: string, allowed: readonly string[]): void {
  const value = check.text(field);
  if (value !== undefined && value.trim() !== '' && !allowed.includes(value)) check.fail(field, `The selected ${field} is invalid.`);
}

export const ticketRoutes: RouteModule = (add) => {
  add('POST', '/api/tickets', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const body = isRecord(req.body) ? req.body : {};
    const check = new Checker(body)
      .required('title').required('category').required('severity').required('description').required('email')
      .minLength('description', 10).email('email');
    oneOf(check, 'category', TICKET_CATEGORIES);
    oneOf(check, 'severity', TICKET_SEVERITIES);
    const title = check.text('title');
    if (title !== undefined && title.length > 255) check.fail('title', 'The title field must not be greater than 255 characters.');
    if (!check.ok) return refusal(422, 'The given data was invalid.', check.errors);
    const list = tickets(state);
    const record: TicketRecord = {
      id: state.nextId(list),
      user_id: user.id,
      office_id: user.office_id,
      title: check.text('title')!,
      category: check.text('category')!,
      severity: check.text('severity')!,
      description: check.text('description')!,
      email: check.text('email')!,
      status: 'open',
      created_at: new Date().toISOString(),
    };
    list.push(record);
    return json(201, { message: 'Το ticket καταχωρήθηκε.', ticket: structuredClone(record) });
  });
};
