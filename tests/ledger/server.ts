// The fixture ledger on a private PostgreSQL server (tests/support/pg.sh), reached over TCP with
// the pg client; replies joined the way the native query command joins them.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import pg from 'pg';
import { joinReply, ledgerSql, type Ledger } from './ledger';

const pgSh = fileURLToPath(new URL('../support/pg.sh', import.meta.url));

const JSON_TYPES = new Set([114, 3802]);

/** Starts a server, loads the fixture and answers statements; `close` stops and removes the server. */
export async function openServerLedger(extra = ''): Promise<Ledger> {
  const out = execFileSync('bash', [pgSh, 'start'], { encoding: 'utf8' });
  const env = Object.fromEntries(out.trim().split('\n').map((line) => {
    const at = line.indexOf('=');
    return [line.slice(0, at), line.slice(at + 1).replace(/^'(.*)'$/, '$1')];
  }));
  const stop = () => execFileSync('bash', [pgSh, 'stop', env.PG_DIR]);
  const client = new pg.Client({
    host: env.PGHOST, port: Number(env.PGPORT), user: env.PGUSER, password: env.PGPASSWORD, database: env.PGDATABASE,
    types: { getTypeParser: ((oid: number, format?: string) => (JSON_TYPES.has(oid)
      ? (value: string) => value
      : pg.types.getTypeParser(oid, format as 'text'))) as typeof pg.types.getTypeParser },
  });
  try {
    await client.connect();
    const { schema, data } = ledgerSql();
    await client.query(schema);
    await client.query(data);
    if (extra) await client.query(extra);
  } catch (error) {
    await client.end().catch(() => undefined);
    stop();
    throw error;
  }
  const ledger: Ledger = {
    database: env.PGDATABASE,
    async reply(statement) {
      const result = await client.query<Record<string, unknown>>(statement);
      return joinReply(result.rows);
    },
    async run<T>(statement: string) {
      return JSON.parse(await ledger.reply(statement)) as T;
    },
    async close() {
      await client.end().catch(() => undefined);
      stop();
    },
  };
  return ledger;
}
