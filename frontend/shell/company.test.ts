// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { openLedger, type Ledger } from '../../tests/ledger/ledger';
import { resolveCmpCodeName } from './company';

// The statement is the one the data layer lends, rendered for the ledger's PostgreSQL.
vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pg = real.postgresDialect();
  return { ...real, activeDialect: () => pg };
});

let ledger: Ledger;
beforeAll(async () => { ledger = await openLedger("INSERT INTO dbo.CMP (CMPCODE, CMPNAME) VALUES (40, '');"); }, 120_000);
afterAll(async () => { await ledger?.close(); });

const runOnLedger = (query: string) => ledger.run(query);

describe('resolveCmpCodeName', () => {
  it.each([
    ['a known company', 'Ο στόχος CMPCODE-1 επιτεύχθηκε', { cmpName: "Άλφα Ο'Νηλ Α.Ε.", toBeReplaced: 'CMPCODE-1' }],
    ['only the first of two codes', 'CMPCODE-2 και CMPCODE-1', { cmpName: 'Βήτα Απλογραφική', toBeReplaced: 'CMPCODE-2' }],
    ['a code absent from the companies', 'CMPCODE-404 άλλαξε', { cmpName: 'Άγνωστο', toBeReplaced: 'CMPCODE-404' }],
    ['a company without a name', 'CMPCODE-40', { cmpName: 'Άγνωστο', toBeReplaced: 'CMPCODE-40' }],
  ])('%s', async (_name, message, expected) => {
    await expect(resolveCmpCodeName(message, runOnLedger)).resolves.toEqual(expected);
  });

  it.each(['Καμία αλλαγή', 'CMPCODE-', 'CMPCODE-x12', 'cmpcode-12'])('answers nothing for "%s"', async (message) => {
    let ran = false;
    await expect(resolveCmpCodeName(message, async () => { ran = true; return {}; })).resolves.toBeUndefined();
    expect(ran).toBe(false);
  });

  it('passes a failure of the statement on', async () => {
    await expect(resolveCmpCodeName('CMPCODE-1', async () => { throw 'No connection string set'; })).rejects.toBe('No connection string set');
  });

  it('asks for one record, writing the code as an integer', async () => {
    let sent: [string, boolean] | undefined;
    await resolveCmpCodeName('CMPCODE-007', async (q, single) => { sent = [q, single]; return []; });
    expect(sent![1]).toBe(true);
    expect(sent![0]).toMatch(/"cmpcode" = 7\b/);
  });
});
