// Building blocks of the statements: declared values, the journal lines of one company,
// and account sums D(p) / C(p) over a span.
import { activeDialect, type Declaration, type JsonOptions, type SqlDialect, type VariableType } from './dialect';
import { formatSqlValue, type CalendarDate } from './values';

/** One statement under construction: its declared values and its dialect. */
export class Statement {
  private readonly declarations: Declaration[] = [];

  constructor(readonly d: SqlDialect = activeDialect()) {}

  /** Declares a value and returns how the query names it. */
  declare(name: string, type: VariableType, value: string): string {
    const declaration = { name, type: this.d.variableType(type), value };
    this.declarations.push(declaration);
    return this.d.reference(declaration);
  }

  integer(name: string, value: number | string): string {
    return this.declare(name, 'INT', formatSqlValue('integer', value, this.d));
  }

  date(name: string, value: CalendarDate): string {
    return this.declare(name, 'DATETIME', formatSqlValue('date', value, this.d));
  }

  render(query: string, json: JsonOptions): string {
    return this.d.render(this.declarations, query, json);
  }
}

/** Journal lines (alias t) with their entries (alias a), both company columns tested. */
export function companyLines(company: string, extraJoin = ''): string {
  return `FROM TRNS t\nINNER JOIN ARTS a ON a.ARTID = t.ARTID${extraJoin}\n`
    + `WHERE a.CMPCODE = ${company} AND t.CMPCODE = ${company}`;
}

/** A closed span of posting dates, both bounds included. */
export function between(from: string, to: string): string {
  return `a.MDATE >= ${from} AND a.MDATE <= ${to}`;
}

/** A calendar year given by its 1 January. */
export function inYear(d: SqlDialect, januaryFirst: string): string {
  return `a.MDATE >= ${januaryFirst} AND a.MDATE < ${d.addYears(januaryFirst, 1)}`;
}

export interface AccountSet {
  /** Prefixes of which a line's code must begin with one. */
  of: string[];
  /** Prefixes that leave a line out. */
  except?: string[];
}

export type Accounts = string | string[] | AccountSet;

function accountSet(accounts: Accounts): AccountSet {
  if (typeof accounts === 'string') return { of: [accounts] };
  if (Array.isArray(accounts)) return { of: accounts };
  return accounts;
}

/** The condition that a line's account is in the set. */
export function accountMatch(d: SqlDialect, accounts: Accounts): string {
  const set = accountSet(accounts);
  const like = (prefix: string) => `t.LCODE LIKE ${formatSqlValue('prefix', prefix, d)}`;
  const any = set.of.length === 1 ? like(set.of[0]) : `(${set.of.map(like).join(' OR ')})`;
  if (!set.except || set.except.length === 0) return any;
  return `${any} AND NOT (${set.except.map(like).join(' OR ')})`;
}

/** Sums over the lines of one selection; `span` is an extra condition tested inside the sum. */
export class Sums {
  constructor(private readonly d: SqlDialect, private readonly span?: string) {}

  private when(accounts: Accounts, side?: 0 | 1): string {
    const parts = [];
    if (side !== undefined) parts.push(`t.CRDB = ${side}`);
    parts.push(accountMatch(this.d, accounts));
    if (this.span) parts.push(`(${this.span})`);
    return parts.join(' AND ');
  }

  /** D(p): debits of the accounts. */
  D(accounts: Accounts): string {
    return `SUM(CASE WHEN ${this.when(accounts, 0)} THEN t.AMOUNT ELSE 0 END)`;
  }

  /** C(p): credits of the accounts. */
  C(accounts: Accounts): string {
    return `SUM(CASE WHEN ${this.when(accounts, 1)} THEN t.AMOUNT ELSE 0 END)`;
  }

  /** D−C(p). */
  DC(accounts: Accounts): string {
    return `SUM(CASE WHEN ${this.when(accounts)} THEN `
      + 'CASE WHEN t.CRDB = 0 THEN t.AMOUNT WHEN t.CRDB = 1 THEN -t.AMOUNT ELSE 0 END ELSE 0 END)';
  }

  /** C−D(p). */
  CD(accounts: Accounts): string {
    return `SUM(CASE WHEN ${this.when(accounts)} THEN `
      + 'CASE WHEN t.CRDB = 1 THEN t.AMOUNT WHEN t.CRDB = 0 THEN -t.AMOUNT ELSE 0 END ELSE 0 END)';
  }
}

/** Rounds to two fractional digits. */
export function money(expr: string): string {
  return `CAST(${expr} AS DECIMAL(18, 2))`;
}

/** `expr AS alias` for an output column. */
export function column(d: SqlDialect, expr: string, alias: string): string {
  return `${expr} AS ${d.alias(alias)}`;
}

/** The accounts whose debits EBIDTA subtracts. */
export const EBIDTA_EXPENSES = [
  '64-01', '64-02', '64-03', '64-04', '64-05', '64-06', '64-07', '64-08', '64-09', '64-10',
  '64-11', '64-12', '64-13', '64-14', '64-16', '64-90', '60', '67',
];

/** The accounts whose credits EBIDTA counts. */
export const EBIDTA_INCOME = ['70', '71', '79'];
