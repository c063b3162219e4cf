// Office-wide statistics over every company (CMP) and every journal entry (ARTS).
// None takes a value from outside; entries are counted by the day they were created.
import { activeDialect, type SqlDialect } from '../../data/sql/dialect';
import { column, Statement } from '../../data/sql/builder';
import { formatSqlValue } from '../../data/sql/values';

/** How many customers per year `writesPerCustomerYear` keeps (more when counts tie at the last place). */
export const TOP_WRITERS_PER_YEAR = 5;

/** Customers per book type: {category, CustomerCount}, by book type. */
export function customerCategoriesQuery(d: SqlDialect = activeDialect()): string {
  return new Statement(d).render(
    `SELECT ${column(d, 'CMPCATG', 'category')}, ${column(d, 'COUNT(*)', 'CustomerCount')}\n`
    + `FROM CMP\nGROUP BY CMPCATG\nORDER BY ${d.order('CMPCATG', 'ASC')}`,
    {},
  );
}

/** Customers per year of FRDATE: {Year, CustomerCount}, the five newest years; no FRDATE sorts last. */
export function customerPerYearQuery(d: SqlDialect = activeDialect()): string {
  const n = formatSqlValue('integer', 5, d);
  const year = d.yearOf('FRDATE');
  return new Statement(d).render(
    `SELECT ${d.top(n)}${column(d, year, 'Year')}, ${column(d, 'COUNT(*)', 'CustomerCount')}\n`
    + `FROM CMP\nGROUP BY ${year}\nORDER BY ${d.order(year, 'DESC')}${d.limit(n)}`,
    {},
  );
}

/** The ten companies with the most connection minutes: {CMPNAME, CMPCODE, MINUTES}. */
export function customerMinutesQuery(d: SqlDialect = activeDialect()): string {
  const n = formatSqlValue('integer', 10, d);
  const columns = ['CMPNAME', 'CMPCODE', 'MINUTES'].map((c) => column(d, c, c));
  return new Statement(d).render(
    `SELECT ${d.top(n)}${columns.join(', ')}\nFROM CMP\nORDER BY ${d.order('MINUTES', 'DESC')}${d.limit(n)}`,
    {},
  );
}

/**
 * For every year of entry, the customers with the most entries: {Year, CMPCODE, CMPNAME, WriteCount},
 * ranked with competition ranking (1, 2, 2, 4) and kept up to the declared place. The entries are
 * counted per company and year first; only those few rows meet the companies' names.
 */
export function writesPerCustomerYearQuery(d: SqlDialect = activeDialect()): string {
  const s = new Statement(d);
  const places = s.integer('topN', TOP_WRITERS_PER_YEAR);
  const year = d.yearOf('a.CREATEDATE');
  const [Year, code, name, count, place] = ['Year', 'CMPCODE', 'CMPNAME', 'WriteCount', 'place'].map((c) => `r.${d.alias(c)}`);
  const [wYear, wCode, wCount] = ['Year', 'CMPCODE', 'WriteCount'].map((c) => `w.${d.alias(c)}`);
  const counted = `SELECT ${column(d, year, 'Year')}, ${column(d, 'a.CMPCODE', 'CMPCODE')}, ${column(d, 'COUNT(*)', 'WriteCount')}\n`
    + `    FROM ARTS a\n    GROUP BY a.CMPCODE, ${year}`;
  const ranked = `SELECT ${column(d, wYear, 'Year')}, ${column(d, wCode, 'CMPCODE')}, ${column(d, 'c.CMPNAME', 'CMPNAME')}, `
    + `${column(d, wCount, 'WriteCount')},\n`
    + `  ${column(d, `RANK() OVER (PARTITION BY ${wYear} ORDER BY ${wCount} DESC)`, 'place')}\n`
    + `  FROM (\n    ${counted}\n  ) w\n  INNER JOIN CMP c ON c.CMPCODE = ${wCode}`;
  return s.render(
    `SELECT ${column(d, Year, 'Year')}, ${column(d, code, 'CMPCODE')}, ${column(d, name, 'CMPNAME')}, `
    + `${column(d, count, 'WriteCount')}\nFROM (\n  ${ranked}\n) r\n`
    + `WHERE ${place} <= ${places}\nORDER BY ${d.order(Year, 'ASC')}, ${d.order(place, 'ASC')}`,
    {},
  );
}

/** Journal entries per month of creation, every company: {year, month, value}. */
export function writesPerMonthYearQuery(d: SqlDialect = activeDialect()): string {
  const year = d.yearOf('CREATEDATE');
  const month = d.monthOf('CREATEDATE');
  return new Statement(d).render(
    `SELECT ${column(d, year, 'year')}, ${column(d, month, 'month')}, ${column(d, 'COUNT(*)', 'value')}\n`
    + `FROM ARTS\nGROUP BY ${year}, ${month}\nORDER BY ${d.order(year, 'ASC')}, ${d.order(month, 'ASC')}`,
    {},
  );
}

/** The five statements of the dashboard, by the name of the list each fills. */
export const dashboardStatements = {
  customerCategories: customerCategoriesQuery,
  customerPerYear: customerPerYearQuery,
  customerMinutes: customerMinutesQuery,
  writesPerCustomerYear: writesPerCustomerYearQuery,
  writesPerMonthYear: writesPerMonthYearQuery,
} as const;

export type DashboardStatementName = keyof typeof dashboardStatements;
