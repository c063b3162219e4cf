// Runs Tabulexa on the sample office until it is closed or Ctrl+C is pressed:
//   node --import tsx devtools/demo/main.ts <program>      (scripts/demo.sh builds the program)
// Starts a private PostgreSQL holding the sample ledger, registers psqlODBC under the driver name
// of the office's settings in a private ODBC registry, runs the stand-in web service and real-time
// server on the ports of config/settings.demo.json, then the program inside a session bus of its own
// (what the bus starts, such as the accessibility services, ends with it); stops all of it on the way out.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import pg from 'pg';
import { startService, type RunningService } from '../service/server';
import { startRealtime, type RunningRealtime } from '../service/realtime/server';
import { SAMPLE_COMPANIES, sampleLedgerData } from './ledger';
import { DEMO_DATABASE, DEMO_DRIVER, DEMO_USER, demoOffice } from './office';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const SETTINGS = join(root, 'config/settings.demo.json');
const PG_SCRIPT = join(root, 'tests/support/pg.sh');

interface DemoSettings {
  API_BASE: string;
  REALTIME_PORT: string;
  REALTIME_APP_KEY: string;
  PROBE_HOST_1: string;
  ODBC_DRIVERS?: string[];
}

const say = (text: string) => process.stdout.write(`demo: ${text}\n`);

function fail(text: string): never {
  process.stderr.write(`demo: ${text}\n`);
  process.exit(1);
}

/** The psqlODBC library of the machine (Debian's odbc-postgresql). */
function psqlodbcLibrary(): string {
  const candidates = ['/usr/lib/x86_64-linux-gnu/odbc', '/usr/lib/aarch64-linux-gnu/odbc', '/usr/lib/odbc', '/usr/local/lib']
    .map((dir) => join(dir, 'psqlodbcw.so'));
  const found = candidates.find((file) => existsSync(file));
  if (!found) fail('psqlODBC is not installed (Debian package odbc-postgresql; `make setup` installs it)');
  return found;
}

/** Fails unless `dbus-run-session` is on PATH (Debian's dbus-daemon; `make setup` installs it). */
function requireSessionBusRunner(): void {
  const found = (process.env.PATH ?? '').split(':').some((dir) => dir !== '' && existsSync(join(dir, 'dbus-run-session')));
  if (!found) fail('dbus-run-session is not installed (Debian package dbus-daemon; `make setup` installs it)');
}

/** A registry in which psqlODBC answers to the SQL Server driver names of the settings. */
function writeOdbcRegistry(dir: string, names: string[]): void {
  const library = psqlodbcLibrary();
  mkdirSync(dir, { recursive: true });
  const sections = names.map((name) => `[${name}]\nDescription = psqlODBC under the name the office's settings use (demo)\nDriver = ${library}\n`);
  writeFileSync(join(dir, 'odbcinst.ini'), `[ODBC]\nTrace = No\nPooling = No\n\n${sections.join('\n')}`);
  writeFileSync(join(dir, 'odbc.ini'), '');
}

interface Database {
  dir: string;
  port: number;
}

function startDatabase(): Database {
  const out = execFileSync('bash', [PG_SCRIPT, 'start'], { encoding: 'utf8' });
  const env = Object.fromEntries(out.trim().split('\n').map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
  return { dir: env.PG_DIR, port: Number(env.PGPORT) };
}

async function loadLedger(db: Database, today: Date): Promise<number> {
  execFileSync('bash', [PG_SCRIPT, 'psql', db.dir, '-c', `CREATE DATABASE ${DEMO_DATABASE.name} OWNER ${DEMO_DATABASE.username}`],
    { env: { ...process.env, PG_PSQL_DB: 'postgres' } });
  const client = new pg.Client({ host: '127.0.0.1', port: db.port, user: DEMO_DATABASE.username, password: DEMO_DATABASE.password, database: DEMO_DATABASE.name });
  await client.connect();
  try {
    await client.query(readFileSync(join(root, 'tests/ledger/schema.sql'), 'utf8'));
    await client.query(sampleLedgerData(today));
    const { rows } = await client.query<{ n: string }>('SELECT count(*) AS n FROM dbo.TRNS');
    return Number(rows[0].n);
  } finally {
    await client.end();
  }
}

/** Answers the connectivity probes (TCP port 80 of PROBE_HOST_1): here the stand-in is the internet. */
function startProbe(host: string): Promise<Server | undefined> {
  return new Promise((done) => {
    const server = createServer((socket) => socket.end());
    server.once('error', (error: NodeJS.ErrnoException) => {
      if (error.code === 'EADDRINUSE') done(undefined); // something answers there already
      else {
        say(`cannot answer the connectivity probe on ${host}:80 (${error.code}); pages that need the internet`
          + ' (calendar, account, MyTabulexa, updates) show "Πρόβλημα με το internet". Run as root (sudo make demo) for them.');
        done(undefined);
      }
    });
    server.listen(80, host, () => done(server));
  });
}

/** Ends what is left of a process group: SIGTERM, then SIGKILL after two seconds. */
async function endGroup(pgid: number): Promise<void> {
  const alive = () => { try { process.kill(-pgid, 0); return true; } catch { return false; } };
  if (!alive()) return;
  try { process.kill(-pgid, 'SIGTERM'); } catch { /* gone */ }
  for (let waited = 0; waited < 2_000 && alive(); waited += 50) await new Promise((r) => setTimeout(r, 50));
  try { process.kill(-pgid, 'SIGKILL'); } catch { /* gone */ }
}

async function main(): Promise<void> {
  const program = process.argv[2];
  if (!program || !existsSync(program)) fail('usage: node --import tsx devtools/demo/main.ts <build>/tabulexa (make demo builds it)');
  if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) fail('the program opens a window: run make demo in a desktop session');
  const settings = JSON.parse(readFileSync(SETTINGS, 'utf8')) as DemoSettings;
  const drivers = settings.ODBC_DRIVERS ?? [DEMO_DRIVER];
  if (!drivers.includes(DEMO_DRIVER)) fail(`${SETTINGS} does not accept the driver name "${DEMO_DRIVER}"`);
  requireSessionBusRunner();

  const work = mkdtempSync(join(tmpdir(), 'tabulexa-demo.'));
  let db: Database | undefined;
  let service: RunningService | undefined;
  let realtime: RunningRealtime | undefined;
  let probe: Server | undefined;
  let child: ChildProcess | undefined;
  let stopping: Promise<void> | undefined;

  const stop = (code: number) => {
    stopping ??= (async () => {
      if (child && child.exitCode === null && child.signalCode === null) {
        say('stopping the program');
        const exited = new Promise((done) => child!.once('exit', done));
        try { process.kill(-child.pid!, 'SIGTERM'); } catch { /* already gone */ }
        const timer = setTimeout(() => { try { process.kill(-child!.pid!, 'SIGKILL'); } catch { /* gone */ } }, 10_000);
        await exited;
        clearTimeout(timer);
      }
      // The program may have ended by itself (its window closed) while the bus or what it started still run.
      if (child?.pid !== undefined) await endGroup(child.pid);
      await service?.close().catch(() => undefined);
      await realtime?.close().catch(() => undefined);
      await new Promise<void>((done) => (probe ? probe.close(() => done()) : done()));
      if (db) {
        say('stopping the database');
        try { execFileSync('bash', [PG_SCRIPT, 'stop', db.dir]); } catch { /* reported by pg.sh */ }
      }
      rmSync(work, { recursive: true, force: true });
      say('stopped');
      process.exit(code);
    })();
    return stopping;
  };
  process.on('SIGINT', () => void stop(0));
  process.on('SIGTERM', () => void stop(0));

  try {
    const today = new Date();
    say('starting the sample ledger on a private PostgreSQL');
    db = startDatabase();
    const lines = await loadLedger(db, today);
    writeOdbcRegistry(join(work, 'odbc'), drivers);

    const apiPort = Number(new URL(settings.API_BASE).port);
    service = await startService({ port: apiPort, fixture: demoOffice(db.port, today) });
    realtime = await startRealtime({ port: Number(settings.REALTIME_PORT), key: settings.REALTIME_APP_KEY });
    probe = await startProbe(settings.PROBE_HOST_1);

    const profile = join(work, 'profile');
    const runtime = join(work, 'runtime');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    const wayland = process.env.WAYLAND_DISPLAY;
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      ODBCSYSINI: join(work, 'odbc'),
      // psqlODBC reads "Server=host,port" as a list of hosts; the port comes from libpq's PGPORT.
      PGPORT: String(db.port),
      XDG_DATA_HOME: join(profile, 'data'),
      XDG_CONFIG_HOME: join(profile, 'config'),
      XDG_CACHE_HOME: join(profile, 'cache'),
      // A runtime directory of its own, so an installed Tabulexa that is running stays apart.
      XDG_RUNTIME_DIR: runtime,
      ...(wayland && !wayland.startsWith('/') && process.env.XDG_RUNTIME_DIR
        ? { WAYLAND_DISPLAY: join(process.env.XDG_RUNTIME_DIR, wayland) } : {}),
    };
    const log = join(work, 'program.log');
    const logFd = openSync(log, 'w');
    // A session bus of its own: without one, GLib would start (autolaunch) a bus and the
    // accessibility services through X11, and they would outlive the demo.
    delete env.DBUS_SESSION_BUS_ADDRESS;
    child = spawn('dbus-run-session', ['--', program], { env, detached: true, stdio: ['ignore', logFd, logFd] });
    child.once('exit', (code, signal) => {
      if (stopping) return;
      if (code !== 0 && signal === null) {
        process.stderr.write(readFileSync(log, 'utf8').split('\n').slice(-30).join('\n'));
        say(`the program ended with status ${code}`);
      }
      void stop(code ?? 0);
    });

    const doubles = SAMPLE_COMPANIES.filter((c) => c.books === 3).length;
    process.stdout.write([
      '',
      'Tabulexa demo: the sample office "Λογιστικό Γραφείο Δείγμα"',
      `  sign in with   e-mail ${DEMO_USER.email}   password ${DEMO_USER.password}`,
      `  ledger         ${SAMPLE_COMPANIES.length} companies (${doubles} double-entry, ${SAMPLE_COMPANIES.length - doubles} single-entry),`
        + ` ${today.getFullYear() - 2} to today, ${lines} journal lines`,
      `                 PostgreSQL on 127.0.0.1:${db.port}, database "${DEMO_DATABASE.name}", through psqlODBC as "${DEMO_DRIVER}"`,
      `  web service    ${service.url} (stand-in), real-time on port ${realtime.port}`,
      '  Ctrl+C (or closing the window) stops the program, the service and the database.',
      '',
    ].join('\n') + '\n');
  } catch (error) {
    process.stderr.write(`demo: ${(error as Error).message}\n`);
    if ((error as NodeJS.ErrnoException).code === 'EADDRINUSE') {
      process.stderr.write('demo: a port of config/settings.demo.json is taken: is another demo running?\n');
    }
    await stop(1);
  }
}

await main();
