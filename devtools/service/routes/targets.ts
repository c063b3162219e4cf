// The office's financial targets and their notifications.
import { authenticate, isReply, json, refusal, type Reply, type Request, type RouteModule } from '../http';
import type { ServiceState, UserRecord } from '../state';
import { isRecord, type FieldErrors } from '../validate';

export interface NotificationRecord {
  id: number;
  target_id: number;
  title: string;
  message: string;
  is_achieve: boolean;
  is_active: boolean;
  notify_from: string;
}

export interface TargetRecord {
  id: number;
  office_id: number;
  CMPCODE: number;
  name: string;
  type: 'relational' | 'thresholded';
  field: string;
  /** Kept as numeric text, the way the web service returns decimals. */
  value: string;
  is_smaller: boolean;
  notifications: NotificationRecord[];
}

const TYPES = ['relational', 'thresholded'];

function targets(state: ServiceState): TargetRecord[] {
  let list = state.collections.get('targets') as TargetRecord[] | undefined;
  if (!Array.isArray(list)) {
    list = [];
    state.collections.set('targets', list);
  }
  return list;
}

function allNotifications(state: ServiceState): NotificationRecord[] {
  return targets(state).flatMap((t) => t.notifications);
}

function reply(target: TargetRecord): Record<string, unknown> {
  const { office_id: _office, ...visible } = target;
  return structuredClone(visible);
}

class Fields {
  readonly errors: FieldErrors = {};
  constructor(private readonly body: Record<string, unknown>, private readonly prefix = '') {}

  add(field: string, text: string): void {
    (this.errors[this.prefix + field] ??= []).push(text);
  }

  present(field: string): boolean {
    return this.body[field] !== undefined && this.body[field] !== null;
  }

  text(field: string, required: boolean): string | undefined {
    const value = this.body[field];
    if (!this.present(field)) {
      if (required) this.add(field, `The ${field.replaceAll('_', ' ')} field is required.`);
      return undefined;
    }
    if (typeof value !== 'string' || value.trim() === '') {
      this.add(field, `The ${field.replaceAll('_', ' ')} field must be a string.`);
      return undefined;
    }
    return value;
  }

  integer(field: string, required: boolean): number | undefined {
    const value = this.body[field];
    if (!this.present(field)) {
      if (required) this.add(field, `The ${field} field is required.`);
      return undefined;
    }
    if (typeof value !== 'number' || !Number.isInteger(value)) {
      this.add(field, `The ${field} field must be an integer.`);
      return undefined;
    }
    return value;
  }

  decimal(field: string, required: boolean): string | undefined {
    const value = this.body[field];
    if (!this.present(field)) {
      if (required) this.add(field, `The ${field} field is required.`);
      return undefined;
    }
    const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
    if (!Number.isFinite(number)) {
      this.add(field, `The ${field} field must be a number.`);
      return undefined;
    }
    return String(number);
  }

  boolean(field: string, required: boolean): boolean | undefined {
    const value = this.body[field];
    if (!this.present(field)) {
      if (required) this.add(field, `The ${field.replaceAll('_', ' ')} field is required.`);
      return undefined;
    }
    if (typeof value !== 'boolean') {
      this.add(field, `The ${field.replaceAll('_', ' ')} field must be true or false.`);
      return undefined;
    }
    return value;
  }

  date(field: string, required: boolean): string | undefined {
    const value = this.text(field, required);
    if (value !== undefined && Number.isNaN(new Date(value).getTime())) {
      this.add(field, `The ${field.replaceAll('_', ' ')} field must be a valid date.`);
      return undefined;
    }
    return value;
  }

  type(required: boolean): TargetRecord['type'] | undefined {
    const value = this.text('type', required);
    if (value !== undefined && !TYPES.includes(value)) {
      this.add('type', 'The selected type is invalid.');
      return undefined;
    }
    return value as TargetRecord['type'] | undefined;
  }

  merge(other: Fields): void {
    for (const [field, texts] of Object.entries(other.errors)) (this.errors[field] ??= []).push(...texts);
  }

  get ok(): boolean {
    return Object.keys(this.errors).length === 0;
  }
}

/** The notification fields of a body; every field required when creating. */
function notificationFields(check: Fields, creating: boolean) {
  return {
    title: check.text('title', creating),
    message: check.text('message', creating),
    is_achieve: check.boolean('is_achieve', creating),
    is_active: check.boolean('is_active', creating),
    notify_from: check.date('notify_from', creating),
  };
}

type Session = { user: UserRecord };

function session(req: Request, state: ServiceState): Session | Reply {
  const user = authenticate(req, state);
  return isReply(user) ? user : { user };
}

function ownTarget(req: Request, state: ServiceState, user: UserRecord, key = 'id'): TargetRecord | Reply {
  const id = Number(req.params[key]);
  const target = /^\d+$/.test(req.params[key]) ? targets(state).find((t) => t.id === id) : undefined;
  if (!target || target.office_id !== user.office_id) return refusal(404, 'Target not found.');
  return target;
}

export const targetRoutes: RouteModule = (add) => {
  add('GET', '/api/targets', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    return json(200, targets(state).filter((t) => t.office_id === s.user.office_id).map(reply));
  });

  add('GET', '/api/targets/:id', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    const target = ownTarget(req, state, s.user);
    return isReply(target) ? target : json(200, reply(target));
  });

  add('POST', '/api/targets', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Fields(req.body);
    const CMPCODE = check.integer('CMPCODE', true);
    const name = check.text('name', true);
    const type = check.type(true);
    const field = check.text('field', true);
    const value = check.decimal('value', true);
    const isSmaller = check.boolean('is_smaller', true);
    const given = req.body.notifications ?? [];
    const notes: ReturnType<typeof notificationFields>[] = [];
    if (!Array.isArray(given)) {
      check.add('notifications', 'The notifications field must be an array.');
    } else {
      given.forEach((n, i) => {
        const inner = new Fields(isRecord(n) ? n : {}, `notifications.${i}.`);
        notes.push(notificationFields(inner, true));
        check.merge(inner);
      });
    }
    if (!check.ok) return refusal(422, 'The given data was invalid.', check.errors);
    const list = targets(state);
    const id = state.nextId(list);
    let noteId = state.nextId(allNotifications(state));
    const target: TargetRecord = {
      id, office_id: s.user.office_id, CMPCODE: CMPCODE!, name: name!, type: type!, field: field!, value: value!,
      is_smaller: isSmaller!,
      notifications: notes.map((n) => ({ id: noteId++, target_id: id, ...n }) as NotificationRecord),
    };
    list.push(target);
    return json(201, reply(target));
  });

  add('PUT', '/api/targets/:id', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    const target = ownTarget(req, state, s.user);
    if (isReply(target)) return target;
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Fields(req.body);
    const changes = {
      name: check.text('name', false),
      type: check.type(false),
      field: check.text('field', false),
      value: check.decimal('value', false),
      is_smaller: check.boolean('is_smaller', false),
    };
    if (!check.ok) return refusal(422, 'The given data was invalid.', check.errors);
    for (const [key, value] of Object.entries(changes)) {
      if (value !== undefined) (target as unknown as Record<string, unknown>)[key] = value;
    }
    return json(200, reply(target));
  });

  add('DELETE', '/api/targets/:id', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    const target = ownTarget(req, state, s.user);
    if (isReply(target)) return target;
    const list = targets(state);
    list.splice(list.indexOf(target), 1);
    return json(200, { message: 'Target deleted.' });
  });

  add('POST', '/api/targets/:id/notifications', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    const target = ownTarget(req, state, s.user);
    if (isReply(target)) return target;
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Fields(req.body);
    const fields = notificationFields(check, true);
    if (!check.ok) return refusal(422, 'The given data was invalid.', check.errors);
    const note = { id: state.nextId(allNotifications(state)), target_id: target.id, ...fields } as NotificationRecord;
    target.notifications.push(note);
    return json(201, structuredClone(note));
  });

  add('PUT', '/api/targets/:target/notifications/:id', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    const target = ownTarget(req, state, s.user, 'target');
    if (isReply(target)) return target;
    const note = target.notifications.find((n) => String(n.id) === req.params.id);
    if (!note) return refusal(404, 'Notification not found.');
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Fields(req.body);
    const changes = notificationFields(check, false);
    if (!check.ok) return refusal(422, 'The given data was invalid.', check.errors);
    for (const [key, value] of Object.entries(changes)) {
      if (value !== undefined) (note as unknown as Record<string, unknown>)[key] = value;
    }
    return json(200, structuredClone(note));
  });

  add('DELETE', '/api/targets/:target/notifications/:id', (req, state) => {
    const s = session(req, state);
    if (isReply(s)) return s;
    const target = ownTarget(req, state, s.user, 'target');
    if (isReply(target)) return target;
    const index = target.notifications.findIndex((n) => String(n.id) === req.params.id);
    if (index < 0) return refusal(404, 'Notification not found.');
    target.notifications.splice(index, 1);
    return json(200, { message: 'Notification deleted.' });
  });
};
