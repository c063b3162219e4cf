// A private Xvfb screen (1920x1080x24) with its own D-Bus session bus.
import { spawn } from 'node:child_process';
import { Child, waitFor } from './process';

export interface Display {
  /** ":N" */
  name: string;
  /** DISPLAY, GDK_BACKEND, DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE for programs on this screen. */
  env: Record<string, string>;
  stop(): Promise<void>;
}

export async function startDisplay(width = 1920, height = 1080): Promise<Display> {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let xvfbLog = '';
  xvfb.stderr?.on('data', (d) => (xvfbLog += d.toString()));
  const number = await new Promise<string>((resolve, reject) => {
    let text = '';
    const fd3 = xvfb.stdio[3] as NodeJS.ReadableStream;
    fd3.on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${xvfbLog}`)));
    setTimeout(() => reject(new Error(`Xvfb did not start: ${xvfbLog}`)), 30_000);
  });
  const name = `:${number}`;

  const bus = new Child('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1']);
  const address = await waitFor(() => bus.stdout.split('\n')[0]?.trim() || undefined, 'the session bus', 10_000, 20);

  return {
    name,
    env: { DISPLAY: name, GDK_BACKEND: 'x11', DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: '1' },
    async stop() {
      await bus.stop();
      if (xvfb.exitCode === null) {
        const ended = new Promise((r) => xvfb.on('exit', r));
        xvfb.kill('SIGTERM');
        await ended;
      }
    },
  };
}
