// Child processes, free ports and waiting.
import { spawn, type ChildProcess, type SpawnOptions } from 'node:child_process';
import { createServer } from 'node:net';

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Polls `probe` until it returns a value other than undefined/false, or throws after `timeoutMs`. */
export async function waitFor<T>(probe: () => Promise<T | undefined | false> | T | undefined | false,
  what: string, timeoutMs = 30_000, everyMs = 100): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false) return value as T;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
    await sleep(everyMs);
  }
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

export interface Finished {
  code: number | null;
  signal: NodeJS.Signals | null;
  stdout: string;
  stderr: string;
}

/** A started child with its output collected. */
export class Child {
  readonly process: ChildProcess;
  stdout = '';
  stderr = '';
  readonly finished: Promise<Finished>;

  constructor(command: string, args: string[], options: SpawnOptions = {}) {
    this.process = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    this.process.stdout?.on('data', (d) => (this.stdout += d.toString()));
    this.process.stderr?.on('data', (d) => (this.stderr += d.toString()));
    this.finished = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => {
        // Let the pipes drain before reporting.
        setTimeout(() => resolve({ code, signal, stdout: this.stdout, stderr: this.stderr }), 50);
      });
      this.process.on('error', (e) => {
        this.stderr += String(e);
        resolve({ code: null, signal: null, stdout: this.stdout, stderr: this.stderr });
      });
    });
  }

  get running(): boolean {
    return this.process.exitCode === null && this.process.signalCode === null;
  }

  /** SIGTERM, then SIGKILL after `graceMs`. */
  async stop(graceMs = 3000): Promise<Finished> {
    if (this.running) {
      this.process.kill('SIGTERM');
      const timer = setTimeout(() => this.running && this.process.kill('SIGKILL'), graceMs);
      const result = await this.finished;
      clearTimeout(timer);
      return result;
    }
    return this.finished;
  }
}

/** Runs a command to its end and returns its output; throws on a non-zero status unless `allowFail`. */
export function run(command: string, args: string[], env: NodeJS.ProcessEnv = process.env,
  allowFail = false): Promise<Finished> {
  const child = new Child(command, args, { env });
  return child.finished.then((r) => {
    if (!allowFail && r.code !== 0) {
      throw new Error(`${command} ${args.join(' ')} failed (${r.code}): ${r.stderr}`);
    }
    return r;
  });
}
