// Writes every T-SQL statement of the customer data layer, built with sample values, into .sql
// files that sqlcmd can run against a real accounting database:
//   npx tsx tools/sqldump/main.ts out/ [--code 1] [--codes 1,2] [--year 2025] [--month 6] [--database Name] [--term text]
// Each statement is checked by the T-SQL grammar and our text rules before it is written.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// The statements read the installation settings, which the front-end build defines at build time.
(globalThis as Record<string, unknown>).__TABULEXA_SETTINGS__ ??= { SQL_DIALECT: 'tsql', DB_TRUST_SERVER_CERTIFICATE: false };

const { tsql } = await import('../../frontend/data/sql/dialect');
const { ordinarySamples, statements } = await import('./catalogue');
const { checkTsql } = await import('./tsqlCheck');

function usage(message: string): never {
  console.error(`${message}\nusage: tsx tools/sqldump/main.ts <out-dir> [--code N] [--codes N,N] [--year Y] [--month M] [--database NAME] [--term TEXT]`);
  process.exit(2);
}

const args = process.argv.slice(2);
const out = args.shift();
if (!out || out.startsWith('--')) usage('missing output directory');
const samples = { ...ordinarySamples };
while (args.length > 0) {
  const flag = args.shift()!;
  const value = args.shift();
  if (value === undefined) usage(`missing value for ${flag}`);
  switch (flag) {
    case '--code': samples.code = value; break;
    case '--codes': samples.codes = value.split(','); break;
    case '--year': samples.year = Number(value); break;
    case '--month': samples.month = Number(value); break;
    case '--database': samples.database = value; break;
    case '--term': samples.term = value; break;
    default: usage(`unknown option ${flag}`);
  }
}

mkdirSync(out, { recursive: true });
let failed = 0;
for (const statement of statements(samples)) {
  let sql: string;
  try {
    sql = statement.build(tsql);
  } catch (error) {
    console.error(`${statement.name}: ${(error as Error).message}`);
    failed += 1;
    continue;
  }
  const problems = checkTsql(sql);
  if (problems.length > 0) {
    console.error(`${statement.name}:\n  ${problems.join('\n  ')}`);
    failed += 1;
  }
  const header = `-- ${statement.name}; samples: ${JSON.stringify(samples)}\n`;
  const file = join(out, `${statement.name}.sql`);
  writeFileSync(file, `${header}${sql}\n`, 'utf8');
  console.log(file);
}
process.exit(failed === 0 ? 0 : 1);
