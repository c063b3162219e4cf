// @vitest-environment node
// The T-SQL of every statement, with ordinary and hostile inputs, against a T-SQL grammar and
// our own rules on the text.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { periodCardsQuery, topReceivablesQuery } from './summary';
import { customerSearchQuery } from './lookup';
import { postgres, tsql } from '../sql/dialect';
import { checkTsql, grammarErrors, ruleViolations, scan } from '../../../tools/sqldump/tsqlCheck';
import { hostileSamples, ordinarySamples, statements } from '../../../tools/sqldump/catalogue';

const cases = [ordinarySamples, ...hostileSamples].flatMap((samples, i) =>
  statements(samples).map((s) => [`${s.name} #${i}`, s.build(tsql)] as const));

describe('T-SQL text', { timeout: 60_000 }, () => {
  it.each(cases)('%s parses and keeps the rules', (_name, sql) => {
    expect(checkTsql(sql)).toEqual([]);
  });

  it('carries hostile text only inside literals and bracketed names', () => {
    for (const [, sql] of cases) {
      const { code } = scan(sql);
      expect(code).not.toMatch(/DROP|O'Brien|--/);
    }
  });

  it('writes the hostile values in their quoted forms', () => {
    const [search] = statements(hostileSamples[0]).filter((s) => s.name === 'customer-search-name');
    const sql = search.build(tsql);
    expect(sql).toContain("FROM [acc]]ting].dbo.CMP");
    expect(sql).toContain("LIKE N'%O''Brien%' ESCAPE N'\\'");
    const patterns = statements(hostileSamples[2]).find((s) => s.name === 'customer-search-name')!.build(tsql);
    expect(patterns).toContain("LIKE N'%100\\% '''' \\_ Ο''Νηλ%' ESCAPE N'\\'");
    expect(customerSearchQuery('db', true, '[0-9]\\', 5, tsql)).toContain("VAT LIKE N'%\\[0-9]\\\\%' ESCAPE N'\\'");
    expect(checkTsql(customerSearchQuery('db', true, '[0-9]\\', 5, tsql))).toEqual([]);
    const metrics = statements(hostileSamples[0]).find((s) => s.name === 'target-metrics')!.build(tsql);
    expect(metrics).toContain('IN (7, 9, 0)');
  });
});

describe('values', () => {
  it('gives the same statement for a code as text and as a number, and refuses a code with a letter', () => {
    const start = { year: 2025, month: 1, day: 1 };
    const end = { year: 2025, month: 6, day: 15 };
    expect(periodCardsQuery('5', start, end, tsql)).toBe(periodCardsQuery(5, start, end, tsql));
    expect(() => topReceivablesQuery('5a', tsql)).toThrow();
  });
});

describe('the statement dump', { timeout: 120_000 }, () => {
  it('writes every statement into its own .sql file, checked', () => {
    const root = fileURLToPath(new URL('../../..', import.meta.url));
    const out = mkdtempSync(join(tmpdir(), 'sqldump-'));
    try {
      execFileSync('npx', ['tsx', 'tools/sqldump/main.ts', out, '--code', '7', '--database', 'Λογιστική'], { cwd: root, stdio: 'pipe' });
      const files = readdirSync(out).sort();
      expect(files).toEqual(statements(ordinarySamples).map((s) => `${s.name}.sql`).sort());
      expect(readFileSync(join(out, 'customer-search-vat.sql'), 'utf8')).toContain('FROM [Λογιστική].dbo.CMP');
      expect(readFileSync(join(out, 'top-payables.sql'), 'utf8')).toContain('DECLARE @k INT = 7;');
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  });
});

describe('the checker itself', { timeout: 60_000 }, () => {
  it('refuses the PostgreSQL renderings and plain syntax errors', () => {
    for (const s of statements(ordinarySamples).filter((x) => ['period-cards', 'top-receivables'].includes(x.name))) {
      expect(checkTsql(s.build(postgres))).not.toEqual([]);
    }
    expect(grammarErrors('SELECT a FROM t LIMIT 5')).not.toEqual([]);
    expect(grammarErrors('SELECT a FROM t WHERE')).not.toEqual([]);
  });
});

describe('own text rules', () => {
  it.each([
    ["SELECT 1 AS [a] FOR JSON PATH, WITHOUT_ARRAY_WRAPPER, INCLUDE_NULL_VALUES", 'does not end in FOR JSON PATH with its options in order'],
    ["SELECT 1 AS [a] FOR JSON AUTO", 'does not end in FOR JSON PATH with its options in order'],
    ["DECLARE @k INT = 1; SELECT @k AS [a] FOR JSON PATH", 'declares variables without starting with SET NOCOUNT ON'],
    ["SELECT a FROM t ORDER BY a LIMIT 5 FOR JSON PATH", 'uses LIMIT'],
    ["SELECT N'a' || N'b' AS [x] FOR JSON PATH", 'uses ||'],
    ["SELECT a FROM t ORDER BY a ASC NULLS FIRST FOR JSON PATH", 'uses NULLS FIRST/LAST'],
    ["SELECT a FROM t WHERE b = 'Άλφα' FOR JSON PATH", "text literal without N prefix: 'Άλφα'"],
  ])('%s is refused', (sql, problem) => {
    expect(ruleViolations(sql)).toContain(problem);
  });

  it('reads doubled quotes and brackets inside literals and names', () => {
    expect(ruleViolations("SELECT [a]]b] AS [x] FROM t WHERE c = N'it''s || LIMIT' FOR JSON PATH")).toEqual([]);
  });
});
