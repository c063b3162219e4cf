// The fixture ledger in an in-process PostgreSQL (PGlite), answering statements the way the
// native query command does: the first column of every row joined, "[]" when empty.
import { PGlite, types } from '@electric-sql/pglite';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

export function ledgerSql(): { schema: string; data: string } {
  return {
    schema: readFileSync(`${here}schema.sql`, 'utf8'),
    data: readFileSync(`${here}data.sql`, 'utf8'),
  };
}

export interface Ledger {
  /** The database's name (for statements that name the table in full). */
  database: string;
  /** The joined reply text of one statement. */
  reply(statement: string): Promise<string>;
  /** The reply parsed as JSON. */
  run<T = unknown>(statement: string): Promise<T>;
  close(): Promise<void>;
}

export function joinReply(rows: ReadonlyArray<Record<string, unknown>>): string {
  let text = '';
  for (const row of rows) {
    const first = Object.values(row)[0];
    if (first === null || first === undefined) continue;
    text += typeof first === 'string' ? first : String(first);
  }
  return text === '' ? '[]' : text;
}

/** Opens a fresh ledger; `extra` SQL runs after the fixture data. */
export async function openLedger(extra = ''): Promise<Ledger> {
  const identity = (x: string) => x;
  const db = await PGlite.create({ parsers: { [types.JSON]: identity, [types.JSONB]: identity } });
  const { schema, data } = ledgerSql();
  await db.exec(schema);
  await db.exec(data);
  if (extra) await db.exec(extra);
  const { rows } = await db.query<{ name: string }>('SELECT current_database() AS name');
  const ledger: Ledger & { db: PGlite } = {
    database: rows[0].name,
    db,
    async reply(statement) {
      const result = await db.query<Record<string, unknown>>(statement);
      return joinReply(result.rows);
    },
    async run<T>(statement: string) {
      return JSON.parse(await ledger.reply(statement)) as T;
    },
    close: () => db.close(),
  };
  return ledger;
}
