// The one routine through which every value enters a statement's text.
import { activeDialect, type SqlDialect } from './dialect';

/** A calendar date: year, month 1-12, day. */
export interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

/** Every column of the companies table, in its order. */
export const CMP_COLUMNS = [
  'CMPCODE', 'CMPNAME', 'VAT', 'CMPCATG', 'DIAKTITL', 'LASTLOGON', 'FRDATE', 'MINUTES', 'EMAIL',
] as const;

export type CmpColumn = (typeof CMP_COLUMNS)[number];

export interface SqlValueKinds {
  /** Codes, counts, years, months, days: a non-negative whole number or a text of digits. */
  integer: number | string;
  /** A list of codes, each an integer as above; written comma-separated. */
  integerList: ReadonlyArray<number | string>;
  date: CalendarDate;
  /** An account-code prefix: digits and hyphens, beginning with a digit. */
  prefix: string;
  /** Any text (search terms, company names). */
  text: string;
  /** A text to be found anywhere by `LIKE ... ESCAPE LIKE_ESCAPE`: the pattern "%text%" with the text taken literally. */
  contains: string;
  /** The database name. */
  identifier: string;
  /** A column name of the companies table. */
  column: string;
}

export type SqlValueKind = keyof SqlValueKinds;

export class SqlValueError extends Error {
  constructor(kind: SqlValueKind, value: unknown) {
    super(`Invalid ${kind} value for a statement: ${describe(value)}`);
    this.name = 'SqlValueError';
  }
}

function describe(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function integerDigits(value: unknown): string | null {
  if (typeof value === 'number') {
    return Number.isSafeInteger(value) && value >= 0 ? String(value) : null;
  }
  if (typeof value === 'string' && /^[0-9]+$/.test(value)) {
    // Leading zeros dropped so that "007" and 7 give the same text.
    return value.replace(/^0+(?=[0-9])/, '');
  }
  return null;
}

function isDatePart(value: unknown, min: number, max: number): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;
}

/**
 * Writes one value of the given kind into statement text, or throws `SqlValueError`
 * for a value that its kind does not accept.
 */
export function formatSqlValue<K extends SqlValueKind>(
  kind: K,
  value: SqlValueKinds[K],
  dialect: SqlDialect = activeDialect(),
): string {
  switch (kind) {
    case 'integer': {
      const digits = integerDigits(value);
      if (digits === null) throw new SqlValueError(kind, value);
      return digits;
    }
    case 'integerList': {
      if (!Array.isArray(value) || value.length === 0) throw new SqlValueError(kind, value);
      return value.map((code) => {
        const digits = integerDigits(code);
        if (digits === null) throw new SqlValueError(kind, value);
        return digits;
      }).join(', ');
    }
    case 'date': {
      const date = value as CalendarDate;
      if (date === null || typeof date !== 'object'
        || !isDatePart(date.year, 1, 9999) || !isDatePart(date.month, 1, 12) || !isDatePart(date.day, 1, 31)) {
        throw new SqlValueError(kind, value);
      }
      return dialect.dateFromParts(String(date.year), String(date.month), String(date.day));
    }
    case 'prefix': {
      if (typeof value !== 'string' || !/^[0-9][0-9-]*$/.test(value)) throw new SqlValueError(kind, value);
      return dialect.text(`${value}%`);
    }
    case 'text': {
      if (typeof value !== 'string') throw new SqlValueError(kind, value);
      return dialect.text(value);
    }
    case 'contains': {
      if (typeof value !== 'string') throw new SqlValueError(kind, value);
      return dialect.text(`%${dialect.likeLiteral(value)}%`);
    }
    case 'identifier': {
      if (typeof value !== 'string' || value.length === 0) throw new SqlValueError(kind, value);
      return dialect.identifier(value);
    }
    case 'column': {
      if (typeof value !== 'string' || !(CMP_COLUMNS as readonly string[]).includes(value)) {
        throw new SqlValueError(kind, value);
      }
      return dialect.column(value);
    }
    default:
      throw new SqlValueError(kind, value);
  }
}
