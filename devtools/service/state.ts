// In-memory data of the stand-in, seeded from a fixture.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Faults } from './faults';

export interface OfficeRecord {
  id: number;
  name: string;
  email: string;
  address: string;
  phone: string;
  website: string;
  image: string;
  database_settings: Record<string, string> | null;
}

export interface UserRecord {
  id: number;
  name: string;
  email: string;
  avatar: string;
  role_name: string;
  office_id: number;
  permission_names: string[] | null;
  /** Kept by the stand-in only; never part of a reply. */
  password: string;
}

export interface Fixture {
  offices: OfficeRecord[];
  users: UserRecord[];
  /** token -> user id: sessions that exist from the start. */
  tokens?: Record<string, number>;
  [collection: string]: unknown;
}

export interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

const here = dirname(fileURLToPath(import.meta.url));

export const DEFAULT_FIXTURE = resolve(here, 'fixtures/default.json');

export function loadFixture(path = DEFAULT_FIXTURE): Fixture {
  return JSON.parse(readFileSync(path, 'utf8')) as Fixture;
}

export class ServiceState {
  offices = new Map<number, OfficeRecord>();
  users = new Map<number, UserRecord>();
  tokens = new Map<string, number>();
  /** Further collections of the route modules, by name (copied from the fixture). */
  collections = new Map<string, unknown>();
  requests: LoggedRequest[] = [];
  /** Delays, hangs, drops and replaced replies put on routes by the tests. */
  faults = new Faults();

  constructor(fixture: Fixture) {
    this.seed(fixture);
  }

  /** Replaces every record with a fresh copy of the fixture's data. */
  seed(fixture: Fixture): void {
    const copy = structuredClone(fixture);
    this.offices = new Map(copy.offices.map((o) => [o.id, o]));
    this.users = new Map(copy.users.map((u) => [u.id, u]));
    this.tokens = new Map(Object.entries(copy.tokens ?? {}));
    this.collections = new Map(
      Object.entries(copy).filter(([key]) => !['offices', 'users', 'tokens'].includes(key)),
    );
    this.requests = [];
    this.faults.clear();
  }

  userByToken(token: string): UserRecord | undefined {
    const id = this.tokens.get(token);
    return id === undefined ? undefined : this.users.get(id);
  }

  userByEmail(email: string): UserRecord | undefined {
    return [...this.users.values()].find((u) => u.email === email);
  }

  /** Opens a session for the user and returns its bearer token. */
  issueToken(userId: number, token = randomBytes(24).toString('hex')): string {
    this.tokens.set(token, userId);
    return token;
  }

  revokeToken(token: string): void {
    this.tokens.delete(token);
  }

  /** The user as the web service sends it: with its office and database settings, without the password. */
  userReply(user: UserRecord): Record<string, unknown> {
    const office = this.offices.get(user.office_id);
    const { password: _password, ...visible } = user;
    return {
      ...visible,
      office: office ? this.officeReply(office) : null,
      database_settings: office?.database_settings ?? null,
    };
  }

  officeReply(office: OfficeRecord): Record<string, unknown> {
    const { id: _id, database_settings: _settings, ...details } = office;
    return details;
  }

  nextId(records: Iterable<{ id: number }>): number {
    let max = 0;
    for (const r of records) max = Math.max(max, r.id);
    return max + 1;
  }
}
