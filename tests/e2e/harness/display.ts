// A private Xvfb screen (1920x1080x24) with its own D-Bus session bus and a window manager
// (openbox, unless declined), so that minimising, maximising and focus behave as on a desktop.
import { spawn, type ChildProcess } from 'node:child_process';
import { Child, run, waitFor } from './process';

export interface Display {
  /** ":N" */
  name: string;
  /** DISPLAY, GDK_BACKEND, DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE, ... for programs on this screen. */
  env: Record<string, string>;
  stop(): Promise<void>;
}

export interface DisplayOptions {
  /** Run openbox on the screen (default true). */
  windowManager?: boolean;
}

/** Starts the screen; a window manager that dies while starting (seen under a loaded machine) is
 * given a fresh screen, twice at most, before the start fails. */
export async function startDisplay(width = 1920, height = 1080, options: DisplayOptions = {}): Promise<Display> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startDisplayOnce(width, height, options);
    } catch (error) {
      if (!(error instanceof WindowManagerEnded) || attempt === 3) throw error;
      console.warn(`startDisplay: ${error.message}; starting a fresh screen`);
    }
  }
}

class WindowManagerEnded extends Error {}

async function startDisplayOnce(width: number, height: number, options: DisplayOptions): Promise<Display> {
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

  const wm = (options.windowManager ?? true) ? await startWindowManager(name, bus, xvfb) : undefined;

  return {
    name,
    env: {
      DISPLAY: name, GDK_BACKEND: 'x11', DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: '1',
      // Xvfb has only Mesa's software GL, which has crashed the web process from WebKit's GPU
      // painting workers and its compositor; the screens of the tests paint on the CPU, unaccelerated.
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    },
    async stop() {
      await wm?.stop();
      await bus.stop();
      if (xvfb.exitCode === null) {
        const ended = new Promise((r) => xvfb.on('exit', r));
        xvfb.kill('SIGTERM');
        await ended;
      }
    },
  };
}

async function startWindowManager(display: string, bus: Child, xvfb: ChildProcess): Promise<Child> {
  const env = { ...process.env, DISPLAY: display };
  const wm = new Child('openbox', ['--sm-disable'], { env });
  try {
    const state = await waitFor(async () => {
      if (!wm.running) return 'ended';
      return (await run('wmctrl', ['-m'], env, true)).stdout.includes('Openbox') && 'running';
    }, 'the window manager', 15_000, 100);
    if (state === 'ended') {
      const end = await wm.finished;
      throw new WindowManagerEnded(`openbox ended (${end.code ?? end.signal}): ${end.stderr.trim()}`);
    }
    return wm;
  } catch (error) {
    await wm.stop();
    await bus.stop();
    if (xvfb.exitCode === null) {
      const ended = new Promise((r) => xvfb.on('exit', r));
      xvfb.kill('SIGTERM');
      await ended;
    }
    throw error;
  }
}
