// The customer database for end-to-end suites: the fixture ledger on a private PostgreSQL server,
// reached by the program through psqlODBC registered under the SQL Server driver names (the
// test-only ODBC registry of the build), and a window signed in to the stand-in with it.
import { execFileSync } from 'node:child_process';
import { createServer as createTcpServer, connect, type AddressInfo, type Server as TcpServer, type Socket } from 'node:net';
import { join } from 'node:path';
import pg from 'pg';
import { buildDir, Program, repoRoot, sleep, waitFor } from '../harness';
import { ledgerSql } from '../../ledger/ledger';
import type { RunningService } from '../../../devtools/service/server';
import { appReady, inApp, startStandInForProgram } from './app';

const pgScript = join(repoRoot, 'tests/support/pg.sh');

/**
 * The settings name a SQL Server address ("host,port"); psqlODBC reads it as a list of hosts and
 * reaches PostgreSQL's default port on the first, where a relay to the private server listens.
 */
export const LEDGER_RELAY_PORT = 5432;

/** The connection string of the fixture office's settings, as the database settings store builds it. */
export const LEDGER_CONNECTION_STRING =
  'Driver={ODBC Driver 18 for SQL Server};Server=localhost,5432;Database=ledger;Uid=tabulexa;Pwd=tabulexa;Encrypt=YES;TrustServerCertificate=NO;';

/**
 * Environment of a program that reaches the ledger: the build's test-only ODBC driver registry and,
 * given the server, its port as libpq's PGPORT (psqlODBC reads "Server=host,port" as a list of
 * hosts and takes the port from there).
 */
export function ledgerProgramEnv(ledger?: LedgerServer): Record<string, string> {
  return { ODBCSYSINI: join(buildDir, 'odbc'), ...(ledger ? { PGPORT: ledger.env.PGPORT } : {}) };
}

export interface LedgerServer {
  /** KEY=VALUE lines of `pg.sh start` (PG_DIR, PGPORT, ...). */
  env: Record<string, string>;
  /** A direct client on the ledger database (for checks or extra rows). */
  query<T extends pg.QueryResultRow = pg.QueryResultRow>(sql: string, values?: unknown[]): Promise<T[]>;
  close(): Promise<void>;
}

function listen(server: TcpServer, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
}

async function startRelay(target: number, sockets: Set<Socket>): Promise<TcpServer> {
  for (let attempt = 0; ; attempt++) {
    const server = createTcpServer((client) => {
      const upstream = connect(target, '127.0.0.1');
      sockets.add(client).add(upstream);
      const drop = () => { client.destroy(); upstream.destroy(); sockets.delete(client); sockets.delete(upstream); };
      client.on('error', drop).on('close', drop);
      upstream.on('error', drop).on('close', drop);
      client.pipe(upstream).pipe(client);
    });
    try {
      await listen(server, LEDGER_RELAY_PORT);
      return server;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || attempt >= 90) throw error;
      await sleep(1000);
    }
  }
}

/**
 * Starts the private server, loads the fixture ledger (plus `extraSql`) into the database "ledger" and
 * opens the relay; without the relay (`relay: false`) the program reaches the server through
 * `ledgerProgramEnv(ledger)`, whose PGPORT gives psqlODBC the server's port.
 */
export async function startLedgerServer(extraSql?: string, options: { relay?: boolean } = {}): Promise<LedgerServer> {
  const out = execFileSync('bash', [pgScript, 'start'], { encoding: 'utf8' });
  const env = Object.fromEntries(out.trim().split('\n').map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
  const sockets = new Set<Socket>();
  let relay: TcpServer | undefined;
  const client = new pg.Client({ host: '127.0.0.1', port: Number(env.PGPORT), user: 'tabulexa', password: 'tabulexa', database: 'ledger' });
  let connected = false;
  const close = async () => {
    if (connected) await client.end().catch(() => undefined);
    for (const s of sockets) s.destroy();
    if (relay) await new Promise<void>((resolve) => relay!.close(() => resolve()));
    if (env.PG_DIR) execFileSync('bash', [pgScript, 'stop', env.PG_DIR]);
  };
  try {
    execFileSync('bash', [pgScript, 'psql', env.PG_DIR, '-c', 'CREATE DATABASE ledger OWNER tabulexa'], { env: { ...process.env, PG_PSQL_DB: 'postgres' } });
    await client.connect();
    connected = true;
    const { schema, data } = ledgerSql();
    await client.query(schema);
    await client.query(data);
    if (extraSql) await client.query(extraSql);
    if (options.relay !== false) relay = await startRelay(Number(env.PGPORT), sockets);
  } catch (error) {
    await close();
    throw error;
  }
  return {
    env,
    query: async <T extends pg.QueryResultRow>(sql: string, values?: unknown[]) => (await client.query<T>(sql, values as never[])).rows,
    close,
  };
}

/**
 * Signs the current (main) window in as the stand-in's user of `token`, as the sign-in page
 * does (native token, session store), and runs the real post-sign-in steps: the office's database
 * settings (the fixture ledger, `LEDGER_CONNECTION_STRING`) connected and checked, recent
 * customers, categories, targets and the activity feed loaded. Customer windows opened afterwards
 * restore the same session on their own.
 */
export async function signInWithLedger(program: Program, token = 'token-maria'): Promise<void> {
  const stored = await program.invoke('set_token', { token });
  if (!stored.ok) throw new Error(`set_token: ${JSON.stringify(stored.error)}`);
  await inApp(program, `
    const s = store('userStore');
    s.token = arguments[0];
    const reply = await s.fetchMe();
    if (!reply.ok) throw new Error('the stand-in refused the token: ' + reply.status);
    s.setUser({ token: arguments[0], user: await reply.json() });
    await router.push({ name: 'post-auth-initialize' });`, [token]);
  await waitFor(async () => {
    const state = await inApp<{ name: string; dashboard: boolean; settings: boolean; targets: boolean; categories: boolean }>(program, `
      const settings = store('databaseSettings');
      return {
        name: String(router.currentRoute.value.name), dashboard: router.hasRoute('dashboard'),
        settings: !!settings && settings.databaseSettings.database === 'ledger', targets: !!store('targets'), categories: !!store('categories'),
      };`);
    if (state.name === 'invalid-database-settings') throw new Error('the post-sign-in steps could not connect the ledger');
    const stepsDone = state.dashboard ? state.name !== 'post-auth-initialize' : state.targets && state.categories;
    return (stepsDone && state.settings) || undefined;
  }, 'the post-sign-in steps', 90_000, 250);
  const connection = await program.invoke('get_connection_string', {});
  if (!connection.ok || connection.value !== LEDGER_CONNECTION_STRING) {
    throw new Error(`the session holds another connection string: ${JSON.stringify(connection)}`);
  }
}

/** Goes to a customer's page in the current window and waits until its header shows the name. */
export async function openCustomerPage(program: Program, code: number | string, tab = ''): Promise<void> {
  await inApp(program, 'await router.push(arguments[0]);', [`/customer/${code}${tab ? `/${tab}` : ''}`]);
  await waitForCustomerPage(program);
}

/** Waits until the customer page of the current window shows its loaded customer. */
export async function waitForCustomerPage(program: Program, timeoutMs = 60_000): Promise<void> {
  await waitFor(async () => (await program.exec<boolean>('return !!document.querySelector("[data-slot=customer-header]")')) || undefined,
    'the customer page', timeoutMs, 200);
}

export interface LedgerScene {
  program: Program;
  service: RunningService;
  ledger: LedgerServer;
  stop(): Promise<void>;
}

/** A loopback listener that takes connections: the program's connectivity probe finds the internet. */
async function startOnlineProbe(): Promise<TcpServer> {
  const probe = createTcpServer((socket) => socket.destroy());
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', () => resolve()));
  return probe;
}

/**
 * The ledger, the stand-in and the program, its main window ready and signed in. `online`: the
 * connectivity probe answers, so the pages that need the internet open.
 */
export async function startLedgerScene(options: { token?: string; extraSql?: string; env?: Record<string, string>; online?: boolean } = {}): Promise<LedgerScene> {
  const ledger = await startLedgerServer(options.extraSql);
  let service: RunningService | undefined;
  let program: Program | undefined;
  let probe: TcpServer | undefined;
  const stop = async () => {
    await program?.stop();
    await service?.close();
    await ledger.close();
    await new Promise<void>((resolve) => (probe ? probe.close(() => resolve()) : resolve()));
  };
  try {
    const env = { ...ledgerProgramEnv(), ...options.env };
    if (options.online) {
      probe = await startOnlineProbe();
      env.TABULEXA_PROBE_PORT = String((probe.address() as AddressInfo).port);
    }
    service = await startStandInForProgram();
    program = await Program.start({ env });
    await program.useWindow('main');
    await waitFor(() => appReady(program!), 'the application in the main window', 60_000, 250);
    await signInWithLedger(program, options.token);
  } catch (error) {
    await stop();
    throw error;
  }
  return { program, service, ledger, stop };
}
