// @vitest-environment node
// The portal's company lookups: their T-SQL against the grammar and our text rules, and their
// PostgreSQL rendering on the fixture ledger, with extra companies where a case needs them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { openServerLedger } from '../../../tests/ledger/server';
import { checkTsql, scan } from '../../../tools/sqldump/tsqlCheck';
import { postgres, tsql } from '@/data/sql/dialect';
import { clientByNameQuery, officeClientsQuery, type ClientLookup } from './statements';

const hostile = ["Ο'Κόνορ & Σία", "x'; DROP TABLE CMP; --", "a]' OR 1=1 --", ''];
const lookups: ClientLookup[] = ['push', 'window', 'request'];

describe('T-SQL text', { timeout: 60_000 }, () => {
  it.each([
    ['office clients', officeClientsQuery(tsql)],
    ...lookups.flatMap((l) => hostile.map((name) => [`${l} lookup of ${JSON.stringify(name)}`, clientByNameQuery(name, l, tsql)])),
  ])('%s parses and keeps the rules', (_name, sql) => {
    expect(checkTsql(sql)).toEqual([]);
  });

  it('reads CMP bare, one row at most, the name only inside its literal', () => {
    expect(officeClientsQuery(tsql)).toBe('SELECT CMPCODE AS [CMPCODE], CMPNAME AS [CMPNAME], EMAIL AS [EMAIL], VAT AS [VAT]\nFROM CMP\nFOR JSON PATH');
    const sql = clientByNameQuery("x'; DROP TABLE CMP; --", 'request', tsql);
    expect(sql).toBe("SELECT TOP (1) CMPCODE AS [CMPCODE], EMAIL AS [EMAIL]\nFROM CMP\nWHERE CMPNAME = N'x''; DROP TABLE CMP; --'\n"
      + 'FOR JSON PATH, INCLUDE_NULL_VALUES, WITHOUT_ARRAY_WRAPPER');
    expect(scan(sql).code).not.toMatch(/DROP|--/);
  });
});

describe.each([
  ['in-process', openLedger],
  ['on a PostgreSQL server', openServerLedger],
])('on the fixture ledger, %s', (_where, open) => {
  let ledger: Ledger;
  // Two companies named alike (the first row the database returns wins) and one whose name has a quote.
  const extra = "INSERT INTO dbo.CMP (CMPCODE, CMPNAME, CMPCATG, EMAIL) VALUES "
    + "(20, 'Δίδυμη', 3, 'first@example.gr'), (21, 'Δίδυμη', 3, 'second@example.gr'), (22, 'Ο''Κόνορ & Σία', 3, NULL);";
  beforeAll(async () => { ledger = await open(extra); }, 180_000);
  afterAll(async () => { await ledger?.close(); });

  it('lists every company with the null columns left out of its row', async () => {
    const rows = await ledger.run<Record<string, unknown>[]>(officeClientsQuery(postgres));
    expect(rows).toHaveLength(12);
    const byCode = new Map(rows.map((r) => [r.CMPCODE, r]));
    expect(byCode.get(1)).toEqual({ CMPCODE: 1, CMPNAME: "Άλφα Ο'Νηλ Α.Ε.", EMAIL: 'alfa@example.gr', VAT: '099999991' });
    expect(byCode.get(2)).toEqual({ CMPCODE: 2, CMPNAME: 'Βήτα Απλογραφική', VAT: '099999992' });
    expect(byCode.get(3)).toEqual({ CMPCODE: 3, CMPNAME: 'Γάμμα Χωρίς Κινήσεις' });
  });

  it.each([
    ["Άλφα Ο'Νηλ Α.Ε.", 'push', { CMPCODE: 1 }],
    ["Άλφα Ο'Νηλ Α.Ε.", 'window', { CMPCODE: 1, CMPNAME: "Άλφα Ο'Νηλ Α.Ε." }],
    ["Άλφα Ο'Νηλ Α.Ε.", 'request', { CMPCODE: 1, EMAIL: 'alfa@example.gr' }],
    // a null address stays as a key with null
    ["Ο'Κόνορ & Σία", 'request', { CMPCODE: 22, EMAIL: null }],
    ['Βήτα Απλογραφική', 'request', { CMPCODE: 2, EMAIL: null }],
    // letter case aside, as the office's collation compares
    ["άλφα ο'νηλ α.ε.", 'push', { CMPCODE: 1 }],
    ["ΆΛΦΑ Ο'ΝΗΛ Α.Ε.", 'window', { CMPCODE: 1, CMPNAME: "Άλφα Ο'Νηλ Α.Ε." }],
    ['γάμμα χωρίς κινήσεις', 'push', { CMPCODE: 3 }],
  ] as const)('finds %s for a %s lookup', async (name, lookup, expected) => {
    expect(await ledger.run(clientByNameQuery(name, lookup, postgres))).toEqual(expected);
  });

  it('takes one of two companies named alike', async () => {
    const found = await ledger.run<{ CMPCODE: number }>(clientByNameQuery('Δίδυμη', 'request', postgres));
    expect([20, 21]).toContain(found.CMPCODE);
  });

  it.each([
    'Αλφα Ο\'Νηλ Α.Ε.', // accents count
    'ΑΛΦΑ Ο\'ΝΗΛ Α.Ε.', // in capitals too
    'Άλφα', // a part of a name is no match
    "x'; DROP TABLE CMP; --",
    '',
  ])('replies an empty list for %j', async (name) => {
    expect(await ledger.reply(clientByNameQuery(name, 'push', postgres))).toBe('[]');
  });

  it('still has every company after the hostile lookups', async () => {
    await ledger.reply(clientByNameQuery("x'; DROP TABLE CMP; --", 'push', postgres));
    expect(await ledger.run<unknown[]>(officeClientsQuery(postgres))).toHaveLength(12);
  });
});
