// Benchmark (reported, never asserted): the statements of opening a customer and the dashboard's
// entry ranking on a private PostgreSQL server (tests/support/pg.sh), each against its floor in the
// same run, project and floor alternately (the one that goes first alternates too); min and median
// of each side and of the per-pair ratios. The customer as the user opens it, in the real program,
// is timed by road.e2e.ts beside it (scripts/bench.sh ledger runs both).
//   npx tsx bench/ledger/main.ts [--lines 10000,100000,1000000] [--customers 100,1000,10000] [--pairs N]
// Customer load: the row and the others at once on connections of their own, as the store sends
// them; floor: one plain sum over the company's lines. Ranking: writesPerCustomerYear over 1M entries;
// floor: count(*) of the entries.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import pg from 'pg';

(globalThis as Record<string, unknown>).__TABULEXA_SETTINGS__ ??= { SQL_DIALECT: 'postgres', DB_TRUST_SERVER_CERTIFICATE: false };

const { ledgerSql, joinReply } = await import('../../tests/ledger/ledger');
const { postgresDialect } = await import('../../frontend/data/sql/dialect');
const summary = await import('../../frontend/data/statements/summary');
const { targetMetricsQuery } = await import('../../frontend/data/statements/targetMetrics');
const { writesPerCustomerYearQuery } = await import('../../frontend/office/dashboard/statements');
const { COMPANY, companyLines } = await import('./company');

const ENTRIES_FOR_RANKING = 1_000_000;

function option(name: string, fallback: number[]): number[] {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0) return fallback;
  return process.argv[at + 1].split(',').map(Number).filter((n) => n > 0);
}
const lineCounts = option('lines', [10_000, 100_000, 1_000_000]);
const customerCounts = option('customers', [100, 1_000, 10_000]);
const pairsWanted = option('pairs', [0])[0];

// `customers` companies sharing 1M entries created over three years, unevenly (some write more).
function officeEntries(customers: number): string {
  return `
    INSERT INTO dbo.CMP (CMPCODE, CMPNAME, VAT, CMPCATG, LASTLOGON, FRDATE)
      SELECT 10000 + g, 'Πελάτης ' || g, LPAD(CAST(g AS TEXT), 9, '0'), 2 + g % 2, TIMESTAMP '2025-01-01', TIMESTAMP '2020-01-01'
      FROM generate_series(1, ${customers}) g;
    INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid)
      SELECT 5000000 + g, 10001 + CAST((CAST(g AS BIGINT) * 7919 + (g / 13) % 5) % ${customers} AS INT), TIMESTAMP '2023-01-01' + (g % 1095) * INTERVAL '1 day',
             TIMESTAMP '2023-01-01' + (g % 1095) * INTERVAL '1 day', NULL
      FROM generate_series(1, ${ENTRIES_FOR_RANKING}) g;`;
}

interface Server {
  env: Record<string, string>;
  stop(): void;
}

function startServer(): Server {
  const pgSh = fileURLToPath(new URL('../../tests/support/pg.sh', import.meta.url));
  const out = execFileSync('bash', [pgSh, 'start'], { encoding: 'utf8' });
  const env = Object.fromEntries(out.trim().split('\n').map((line) => {
    const at = line.indexOf('=');
    return [line.slice(0, at), line.slice(at + 1).replace(/^'(.*)'$/, '$1')];
  }));
  return { env, stop: () => execFileSync('bash', [pgSh, 'stop', env.PG_DIR]) };
}

const JSON_TYPES = new Set([114, 3802]);
const keepJson = ((oid: number, format?: string) => (JSON_TYPES.has(oid)
  ? (value: string) => value
  : pg.types.getTypeParser(oid, format as 'text'))) as typeof pg.types.getTypeParser;

/** The statement's reply as the native query command gives it: the first column of every row joined. */
async function reply(pool: pg.Pool, sql: string): Promise<string> {
  return joinReply((await pool.query<Record<string, unknown>>(sql)).rows);
}

async function reload(pool: pg.Pool, extra: string): Promise<void> {
  const { schema, data } = ledgerSql();
  await pool.query('DROP SCHEMA IF EXISTS dbo CASCADE');
  await pool.query(schema);
  await pool.query(data);
  await pool.query(extra);
  await pool.query('VACUUM ANALYZE');
}

const ms = (t0: number) => performance.now() - t0;
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** Runs project and floor alternately, `pairs` times after one warm-up of each. */
async function pairsOf(pairs: number, project: () => Promise<unknown>, floor: () => Promise<unknown>) {
  await project();
  await floor();
  const p: number[] = [];
  const f: number[] = [];
  for (let i = 0; i < pairs; i++) {
    const first = i % 2 === 0 ? [project, p, floor, f] as const : [floor, f, project, p] as const;
    let t0 = performance.now();
    await first[0]();
    first[1].push(ms(t0));
    t0 = performance.now();
    await first[2]();
    first[3].push(ms(t0));
  }
  return { p, f };
}

function line(label: string, { p, f }: { p: number[]; f: number[] }, extra = ''): string {
  const cell = (xs: number[]) => `${Math.min(...xs).toFixed(1).padStart(8)} ${median(xs).toFixed(1).padStart(8)}`;
  const ratios = p.map((t, i) => t / f[i]);
  return `${label.padEnd(22)} ${cell(p)}   ${cell(f)}   ${Math.min(...ratios).toFixed(2).padStart(6)}x ${median(ratios).toFixed(2).padStart(6)}x${extra}`;
}

const d = postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
const period = { start: { year: 2025, month: 1, day: 1 }, end: { year: 2025, month: 6, day: 15 } };
const header = `${''.padEnd(22)} ${'project min/median ms'.padStart(17)}   ${'floor min/median ms'.padStart(17)}   pair ratio min/median`;

const server = startServer();
// Five connections kept open, as the native side keeps its idle ones: the row and the four
// statements sent together each run on a connection of their own.
const pool = new pg.Pool({
  host: server.env.PGHOST, port: Number(server.env.PGPORT), user: server.env.PGUSER, password: server.env.PGPASSWORD,
  database: server.env.PGDATABASE, max: 5, types: { getTypeParser: keepJson },
});
try {
  const version = (await pool.query<{ server_version: string }>('SHOW server_version')).rows[0].server_version;
  console.log(`PostgreSQL ${version} on loopback; ${pairsWanted || 'auto'} pairs per row`);

  console.log('\nOpening a customer (double-entry books, the period 1 January..15 June 2025)');
  console.log(header);
  for (const lines of lineCounts) {
    await reload(pool, companyLines(lines));
    // As loadCustomer sends them for double-entry books: the row and four at once.
    const rest = (code: number) => [
      summary.periodCardsQuery(code, period.start, period.end, d),
      summary.monthlySeriesQuery(code, 2025, d),
      summary.topCounterpartiesQuery(code, d),
      targetMetricsQuery([code], d),
    ];
    const load = async () => {
      const replies = await Promise.all([summary.customerRowQuery('CMPCODE', COMPANY, d), ...rest(COMPANY)].map((sql) => reply(pool, sql)));
      return replies.reduce((n, r) => n + r.length, 0);
    };
    const floorSql = `SELECT SUM(t.AMOUNT) FROM TRNS t INNER JOIN ARTS a ON a.ARTID = t.ARTID WHERE a.CMPCODE = ${COMPANY} AND t.CMPCODE = ${COMPANY}`;
    const bytes = await load();
    const pairs = pairsWanted || (lines >= 1_000_000 ? 7 : 15);
    const statementCount = 1 + rest(COMPANY).length;
    console.log(line(`${lines.toLocaleString('en')} lines`, await pairsOf(pairs, load, () => pool.query(floorSql)),
      `   (${statementCount} statements, ${bytes} reply bytes)`));
  }

  console.log('\nDashboard: writesPerCustomerYear over 1,000,000 entries');
  console.log(header);
  for (const customers of customerCounts) {
    await reload(pool, officeEntries(customers));
    const pairs = pairsWanted || 7;
    const sql = writesPerCustomerYearQuery(d);
    console.log(line(`${customers.toLocaleString('en')} customers`, await pairsOf(pairs, () => reply(pool, sql), () => pool.query('SELECT COUNT(*) FROM ARTS'))));
  }
} finally {
  await pool.end();
  server.stop();
}
