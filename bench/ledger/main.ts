// Benchmark (reported, never asserted): builds and runs the eight statements that opening a
// customer sends, on the fixture ledger scaled up with generated journal lines for one company,
// and reports each statement's time and reply size. The replies must not grow with the lines.
//   npx tsx bench/ledger/main.ts [lines ...]      (default: 10000 100000 1000000)
(globalThis as Record<string, unknown>).__TABULEXA_SETTINGS__ ??= { SQL_DIALECT: 'postgres', DB_TRUST_SERVER_CERTIFICATE: false };

const { openLedger } = await import('../../tests/ledger/ledger');
const { postgresDialect } = await import('../../frontend/data/sql/dialect');
const summary = await import('../../frontend/data/statements/summary');
const { monthlyVatStatementQuery } = await import('../../frontend/data/statements/vat');
const { targetMetricsQuery } = await import('../../frontend/data/statements/targetMetrics');

const COMPANY = 4242;
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const lineCounts = sizes.length > 0 ? sizes : [10_000, 100_000, 1_000_000];

// Two lines per entry over three years, on a spread of accounts and 200 counterparties.
function generate(lines: number): string {
  const entries = Math.ceil(lines / 2);
  return `
    INSERT INTO dbo.CMP (CMPCODE, CMPNAME, VAT, CMPCATG, LASTLOGON, FRDATE)
      VALUES (${COMPANY}, 'Μεγάλη Εταιρεία', '099000000', 3, '2025-06-01', '2020-01-01');
    INSERT INTO dbo.CUST (CUSTID, CUSTNAME)
      SELECT 100000 + g, 'Αντισυμβαλλόμενος ' || g FROM generate_series(1, 200) g;
    INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid)
      SELECT 1000000 + g, ${COMPANY}, TIMESTAMP '2023-01-01' + (g % 1095) * INTERVAL '1 day',
             TIMESTAMP '2023-01-01', 100001 + g % 200
      FROM generate_series(1, ${entries}) g;
    INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT)
      SELECT 1000000 + g, ${COMPANY},
             (ARRAY['70-00-0000','60-00-0000','64-01-0000','54-02-70-0000','54-02-10-0000','20-00-0000','66-00-0000','65-01-0000'])[1 + g % 8],
             (g % 2), ROUND(CAST(10 + (g % 997) AS NUMERIC) / 7, 2)
      FROM generate_series(1, ${entries}) g;
    INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT)
      SELECT 1000000 + g, ${COMPANY},
             (ARRAY['30-00-0001','50-00-0001','38-00-0000'])[1 + g % 3],
             1 - (g % 2), ROUND(CAST(10 + (g % 997) AS NUMERIC) / 7, 2)
      FROM generate_series(1, ${lines - entries}) g;
    ANALYZE;`;
}

const d = postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
const period = { start: { year: 2025, month: 1, day: 1 }, end: { year: 2025, month: 6, day: 15 } };
const statements: [string, () => string][] = [
  ['customer row', () => summary.customerRowQuery('CMPCODE', COMPANY, d)],
  ['period cards', () => summary.periodCardsQuery(COMPANY, period.start, period.end, d)],
  ['monthly VAT', () => monthlyVatStatementQuery(COMPANY, 2025, 6, d)],
  ['EBIDTA this year', () => summary.monthlyEbidtaQuery(COMPANY, 2025, d)],
  ['EBIDTA last year', () => summary.monthlyEbidtaQuery(COMPANY, 2024, d)],
  ['income-expenses', () => summary.monthlyIncomeExpensesQuery(COMPANY, 2025, d)],
  ['top receivables', () => summary.topReceivablesQuery(COMPANY, d)],
  ['top payables', () => summary.topPayablesQuery(COMPANY, d)],
  ['target metrics', () => targetMetricsQuery([COMPANY], d)],
];

for (const lines of lineCounts) {
  const loadStart = performance.now();
  const ledger = await openLedger(generate(lines));
  const loaded = performance.now() - loadStart;
  console.log(`\n${lines.toLocaleString('en')} journal lines for company ${COMPANY} (ledger loaded in ${(loaded / 1000).toFixed(1)} s)`);
  console.log('statement            build ms    run ms   reply bytes');
  let total = 0;
  for (const [name, build] of statements) {
    const b0 = performance.now();
    const sql = build();
    const built = performance.now() - b0;
    const r0 = performance.now();
    const reply = await ledger.reply(sql);
    const ran = performance.now() - r0;
    total += built + ran;
    console.log(`${name.padEnd(20)} ${built.toFixed(2).padStart(8)} ${ran.toFixed(1).padStart(9)} ${String(Buffer.byteLength(reply)).padStart(13)}`);
  }
  // opening a customer: the row first, then the other eight at once (here one connection, so in turn)
  console.log(`all, one after another: ${total.toFixed(0)} ms`);
  await ledger.close();
}
