// The two SQL dialects the statements are rendered in. T-SQL is what the program sends to
// the accounting database; PostgreSQL renders the same statements for the test ledger.
// Only what differs between the two lives here: everything else is written once.
import { settings } from '../../settings';

export type DialectName = 'tsql' | 'postgres';

export type SortDirection = 'ASC' | 'DESC';

export type VariableType = 'INT' | 'DATETIME';

export interface JsonOptions {
  /** One object instead of an array (statements that return at most one row). */
  single?: boolean;
  /** Null columns present as keys with null. */
  includeNulls?: boolean;
}

export interface SqlDialect {
  readonly name: DialectName;
  /** A text literal, quotes doubled. */
  text(value: string): string;
  /** The text with the characters that `LIKE` reads as a pattern preceded by LIKE_ESCAPE. */
  likeLiteral(value: string): string;
  /**
   * A text operand of `=` or `LIKE` compared as the accounting database's usual collation
   * compares (Greek_CI_AS): letter case aside, accents counted.
   */
  caseless(expr: string): string;
  /** A quoted identifier (database name). */
  identifier(value: string): string;
  /** A quoted column name of the accounting tables. */
  column(value: string): string;
  /** An output column alias, kept exactly as written (it becomes the JSON key). */
  alias(name: string): string;
  /** A date-time at 00:00 built from three integer expressions. */
  dateFromParts(year: string, month: string, day: string): string;
  /** The same moment one calendar year earlier (29 February becomes 28 February). */
  yearBefore(expr: string): string;
  /** The same moment `years` calendar years later. */
  addYears(expr: string, years: number): string;
  yearOf(expr: string): string;
  monthOf(expr: string): string;
  /** Days from the date of `from` to the date of `to`. */
  daysBetween(from: string, to: string): string;
  /** The database server's clock. */
  now(): string;
  /** Placed right after SELECT: a row limit. */
  top(count: string): string;
  /** Placed at the end of the query: a row limit. */
  limit(count: string): string;
  /** One ORDER BY item; nulls come first ascending and last descending in both dialects. */
  order(expr: string, direction: SortDirection): string;
  /** The type of a declared variable. */
  variableType(type: VariableType): string;
  /** Renders the statement: declarations, then the query ended by its JSON output. */
  render(declarations: Declaration[], query: string, json: JsonOptions): string;
  /** How a query names a declared variable. */
  reference(declaration: Declaration): string;
}

export interface Declaration {
  name: string;
  /** The variable's type in this dialect. */
  type: string;
  /** The initial value, an expression that may name earlier declarations. */
  value: string;
}

/** The escape character of every `LIKE` pattern the statements write (`ESCAPE` clause). */
export const LIKE_ESCAPE = '\\';

export const tsql: SqlDialect = {
  name: 'tsql',
  text: (value) => `N'${value.replace(/'/g, "''")}'`,
  likeLiteral: (value) => value.replace(/[\\%_[]/g, '\\$&'),
  // the server's collation already compares this way
  caseless: (expr) => expr,
  identifier: (value) => `[${value.replace(/]/g, ']]')}]`,
  column: (value) => `[${value.replace(/]/g, ']]')}]`,
  alias: (name) => `[${name.replace(/]/g, ']]')}]`,
  dateFromParts: (y, m, d) => `DATETIMEFROMPARTS(${y}, ${m}, ${d}, 0, 0, 0, 0)`,
  yearBefore: (expr) => `DATEADD(YEAR, -1, ${expr})`,
  addYears: (expr, years) => `DATEADD(YEAR, ${years}, ${expr})`,
  yearOf: (expr) => `YEAR(${expr})`,
  monthOf: (expr) => `MONTH(${expr})`,
  daysBetween: (from, to) => `DATEDIFF(DAY, ${from}, ${to})`,
  now: () => 'GETDATE()',
  top: (count) => `TOP (${count}) `,
  limit: () => '',
  order: (expr, direction) => `${expr} ${direction}`,
  variableType: (type) => type,
  reference: (declaration) => `@${declaration.name}`,
  render(declarations, query, json) {
    const options = ['PATH'];
    if (json.includeNulls) options.push('INCLUDE_NULL_VALUES');
    if (json.single) options.push('WITHOUT_ARRAY_WRAPPER');
    const head = declarations.length === 0
      ? ''
      : `SET NOCOUNT ON;\n${declarations
        .map((d) => `DECLARE @${d.name} ${d.type} = ${d.value};`)
        .join('\n')}\n`;
    return `${head}${query}\nFOR JSON ${options.join(', ')}`;
  },
};

export interface PostgresOptions {
  /** Replaces the server clock (tests pin "now" to a fixed moment). */
  now?: string;
}

export function postgresDialect(options: PostgresOptions = {}): SqlDialect {
  return {
    name: 'postgres',
    text: (value) => `'${value.replace(/'/g, "''")}'`,
    likeLiteral: (value) => value.replace(/[\\%_]/g, '\\$&'),
    // Both sides in capitals: upper() folds Greek letters (both sigmas to Σ) and keeps the accents.
    caseless: (expr) => `upper(${expr})`,
    identifier: (value) => `"${value.replace(/"/g, '""')}"`,
    // The ledger's tables are created with unquoted names, which PostgreSQL folds to lower case.
    column: (value) => `"${value.toLowerCase().replace(/"/g, '""')}"`,
    alias: (name) => `"${name.replace(/"/g, '""')}"`,
    dateFromParts: (y, m, d) => `make_timestamp(${y}, ${m}, ${d}, 0, 0, 0)`,
    yearBefore: (expr) => `(${expr} - INTERVAL '1 year')`,
    addYears: (expr, years) => `(${expr} + INTERVAL '${years} year')`,
    // date_part answers a float, which is cheaper to produce than EXTRACT's numeric.
    yearOf: (expr) => `CAST(date_part('year', ${expr}) AS INT)`,
    monthOf: (expr) => `CAST(date_part('month', ${expr}) AS INT)`,
    daysBetween: (from, to) => `(CAST(${to} AS DATE) - CAST(${from} AS DATE))`,
    now: () => options.now ?? 'LOCALTIMESTAMP',
    top: () => '',
    limit: (count) => `\nLIMIT ${count}`,
    order: (expr, direction) => `${expr} ${direction} ${direction === 'ASC' ? 'NULLS FIRST' : 'NULLS LAST'}`,
    variableType: (type) => (type === 'INT' ? 'INT' : 'TIMESTAMP'),
    reference: (declaration) => `(${declaration.value})`,
    render(_declarations, query, json) {
      const row = json.includeNulls ? 'row_to_json(q)' : 'json_strip_nulls(row_to_json(q))';
      return json.single
        ? `SELECT ${row} FROM (\n${query}\n) q`
        : `SELECT json_agg(${row}) FROM (\n${query}\n) q`;
    },
  };
}

export const postgres: SqlDialect = postgresDialect();

/** The dialect of this build: T-SQL in every shipped build. */
export function activeDialect(): SqlDialect {
  return settings.SQL_DIALECT === 'postgres' ? postgres : tsql;
}
