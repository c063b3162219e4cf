// @vitest-environment node
// The two statements on the companies table that the shell's stores run.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { postgresDialect, tsql } from '../sql/dialect';
import { categoryCustomersQuery } from './categories';
import { companyNameQuery } from './company';

let ledger: Ledger;
beforeAll(async () => { ledger = await openLedger(); }, 120_000);
afterAll(async () => { await ledger?.close(); });

describe('companyNameQuery', () => {
  it('asks for one record, writing the code as an integer', () => {
    expect(companyNameQuery('007', tsql)).toBe(companyNameQuery(7, tsql));
    expect(companyNameQuery(7, tsql)).toMatch(/SELECT TOP \(1\) CMPNAME AS \[CMPNAME\]\s+FROM CMP\s+WHERE \[CMPCODE\] = 7/);
    expect(companyNameQuery(7, tsql)).toMatch(/FOR JSON PATH, INCLUDE_NULL_VALUES, WITHOUT_ARRAY_WRAPPER/);
  });
});

describe('categoryCustomersQuery', () => {
  it('writes every code as an integer through the value routine', () => {
    expect(categoryCustomersQuery(['007', 12], tsql)).toMatch(/FROM CMP\s+WHERE \[CMPCODE\] IN \(7, 12\)/);
    expect(categoryCustomersQuery([1], tsql)).toMatch(/FOR JSON PATH/);
    for (const bad of [["1); DROP TABLE CMP; --"], [-1], [1.5], []]) {
      expect(() => categoryCustomersQuery(bad as never, tsql)).toThrow(/Invalid integerList/);
    }
  });

  it('answers an empty list when no code matches', async () => {
    expect(await ledger.run(categoryCustomersQuery([404], postgresDialect()))).toEqual([]);
  });
});
