import { describe, expect, it } from 'vitest';
import { formatSqlValue, SqlValueError } from './values';
import { postgres, tsql } from './dialect';

describe('formatSqlValue', () => {
  it.each([
    ['integer', 42, '42'],
    ['integer', '42', '42'],
    ['integer', '0042', '42'],
    ['integer', 0, '0'],
    ['integerList', [3, '12', '007'], '3, 12, 7'],
    ['date', { year: 2024, month: 2, day: 29 }, 'DATETIMEFROMPARTS(2024, 2, 29, 0, 0, 0, 0)'],
    ['prefix', '54-02-1', "N'54-02-1%'"],
    ['prefix', '7', "N'7%'"],
    ['text', "Ο'Νηλ", "N'Ο''Νηλ'"],
    ['text', "'; DROP TABLE CMP; --", "N'''; DROP TABLE CMP; --'"],
    ['text', '', "N''"],
    ['contains', "5%_[a]\\'", "N'%5\\%\\_\\[a]\\\\''%'"],
    ['identifier', 'acc]ting', '[acc]]ting]'],
    ['identifier', 'Λογιστική', '[Λογιστική]'],
    ['column', 'CMPCODE', '[CMPCODE]'],
  ] as const)('writes %s %j as %s in T-SQL', (kind, value, expected) => {
    expect(formatSqlValue(kind, value as never, tsql)).toBe(expected);
  });

  it.each([
    ['date', { year: 2025, month: 1, day: 31 }, 'make_timestamp(2025, 1, 31, 0, 0, 0)'],
    ['text', "O'Brien", "'O''Brien'"],
    ['contains', "5%_[a]\\'", "'%5\\%\\_[a]\\\\''%'"],
    ['identifier', 'led"ger', '"led""ger"'],
    ['column', 'LASTLOGON', '"lastlogon"'],
  ] as const)('writes %s %j as %s in PostgreSQL', (kind, value, expected) => {
    expect(formatSqlValue(kind, value as never, postgres)).toBe(expected);
  });

  it.each([
    ['integer', -1], ['integer', 1.5], ['integer', '12a'], ['integer', ''], ['integer', ' 1'],
    ['integer', '1; DROP TABLE CMP'], ['integer', Number.NaN], ['integer', null], ['integer', 2 ** 60],
    ['integerList', []], ['integerList', [1, 'x']], ['integerList', '1,2'],
    ['date', { year: 2025, month: 13, day: 1 }], ['date', { year: 2025, month: 1, day: 0 }],
    ['date', { year: 2025, month: 1, day: 1.5 }], ['date', '2025-01-01'], ['date', null],
    ['prefix', ''], ['prefix', '-54'], ['prefix', "54' OR 1=1 --"], ['prefix', '54%'], ['prefix', '54_'],
    ['text', 5], ['text', null], ['contains', 5],
    ['identifier', ''], ['identifier', 7],
    ['column', 'PASSWORD'], ['column', 'cmpcode'], ['column', 'CMPCODE]; DROP'],
  ])('refuses %s %j', (kind, value) => {
    expect(() => formatSqlValue(kind as never, value as never, tsql)).toThrow(SqlValueError);
  });
});
