// Starts the built program on a private screen with private data directories, and drives it.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, type Display } from './display';
import { Child, freePort, run, waitFor, type Finished } from './process';
import { WebDriver } from './webdriver';

export const repoRoot = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');
export const buildDir = resolve(repoRoot, process.env.TABULEXA_BUILD_DIR ?? 'build/test');
export const programPath = join(buildDir, 'tabulexa');
export const artifactsDir = join(repoRoot, 'test-artifacts');

export const MAIN_TITLE = 'Tabulexa - Accountant Assistant';

export interface Dirs {
  root: string;
  home: string;
  data: string; // XDG_DATA_HOME
  config: string;
  cache: string;
  runtime: string; // XDG_RUNTIME_DIR
  /** The identifier's data directory (store.bin, .cookies, the web view's data). */
  appData: string;
}

export function makeDirs(): Dirs {
  const root = mkdtempSync(join(tmpdir(), 'tabulexa-e2e-'));
  const dirs = {
    root,
    home: join(root, 'home'),
    data: join(root, 'data'),
    config: join(root, 'config'),
    cache: join(root, 'cache'),
    runtime: join(root, 'runtime'),
    appData: join(root, 'data', 'gr.velquor.tabulexa'),
  };
  for (const d of [dirs.home, dirs.data, dirs.config, dirs.cache, dirs.runtime]) mkdirSync(d, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  return dirs;
}

export interface StartOptions {
  /** The program to start (default: `tabulexa` of the build directory). */
  program?: string;
  /** Drive the program with WebKitWebDriver (default true). false: start it directly. */
  webdriver?: boolean;
  /** Extra environment of the program (e.g. test seams, ODBCSYSINI). */
  env?: Record<string, string>;
  /** Reuse a screen (e.g. for a second start); a new one is made otherwise. */
  display?: Display;
  /** Reuse data directories (e.g. for a second start). */
  dirs?: Dirs;
}

export interface WindowProperties {
  id: string;
  title: string;
  state: string[]; // _NET_WM_STATE atoms
  decorated: boolean; // false when _MOTIF_WM_HINTS asks for no decorations
  width: number;
  height: number;
  x: number;
  y: number;
  mapped: boolean;
  pid: number | null;
}

export class Program {
  driver?: WebDriver;
  child?: Child;
  private driverProcess?: Child;
  private ownsDisplay = false;
  private ownsDirs = false;

  private constructor(readonly display: Display, readonly dirs: Dirs, readonly env: NodeJS.ProcessEnv) {}

  /** Starts the program and, with WebDriver, waits until the main page answers scripts. */
  static async start(options: StartOptions = {}): Promise<Program> {
    const binary = options.program ?? programPath;
    if (!existsSync(binary)) throw new Error(`no program at ${binary}; build it first`);
    const display = options.display ?? (await startDisplay());
    const dirs = options.dirs ?? makeDirs();
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.runtime,
      ...display.env,
      ...options.env,
    };
    const program = new Program(display, dirs, env);
    program.ownsDisplay = !options.display;
    program.ownsDirs = !options.dirs;
    try {
      if (options.webdriver === false) {
        program.child = new Child(binary, [], { env, cwd: dirs.home });
      } else {
        env.TABULEXA_AUTOMATION = '1';
        const port = await freePort();
        program.driverProcess = new Child('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env });
        const base = `http://127.0.0.1:${port}`;
        await waitFor(async () => (await fetch(`${base}/status`)).ok, 'WebKitWebDriver', 20_000);
        program.driver = await WebDriver.newSession(base, binary);
        await program.driver.setScriptTimeout(60_000);
        // Loaded, and the sign-in page that index.html draws taken over by the page's script.
        await waitFor(async () => program.driver!.execute<boolean>(
          "return document.readyState === 'complete' && !document.querySelector('[data-first-screen]')"),
        'the main page to load', 60_000);
      }
    } catch (e) {
      await program.stop();
      throw e;
    }
    return program;
  }

  /** Runs a command with the program's screen and environment. */
  tool(command: string, args: string[], allowFail = false): Promise<Finished> {
    return run(command, args, this.env, allowFail);
  }

  /** Makes the WebDriver session act on the window with this label; returns its handle. */
  async useWindow(label: string, timeoutMs = 20_000): Promise<string> {
    const driver = this.requireDriver();
    return waitFor(async () => {
      for (const handle of await driver.windowHandles()) {
        await driver.switchToWindow(handle);
        const seen = await driver.execute(
          'return window.__TABULEXA__ ? window.__TABULEXA__.metadata.currentWindow.label : null');
        if (seen === label) return handle;
      }
      return undefined;
    }, `the window ${label}`, timeoutMs, 200);
  }

  /** Runs a function body in the current window's page (see WebDriver.execute). */
  exec<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.requireDriver().execute<T>(script, args);
  }
  execAsync<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.requireDriver().executeAsync<T>(script, args);
  }
  /** Awaits an async function body in the page: {ok, value} or {ok: false, error}. */
  settle<T = unknown>(body: string, args: unknown[] = []) {
    return this.requireDriver().settle<T>(body, args);
  }
  /** Calls window.__TABULEXA__.invoke(cmd, args) in the current page and settles it. */
  invoke<T = unknown>(cmd: string, args?: unknown) {
    return this.settle<T>('return await window.__TABULEXA__.invoke(arguments[0], arguments[1]);', [cmd, args ?? {}]);
  }

  /** A real click on the first element of the current window's page matching `css`. */
  click(css: string): Promise<void> {
    return this.requireDriver().click(css);
  }

  /** A real click at a point of the current window's viewport. */
  clickAt(x: number, y: number): Promise<void> {
    return this.requireDriver().clickAt(x, y);
  }

  /** A real double click on the first element of the current window's page matching `css`. */
  doubleClick(css: string): Promise<void> {
    return this.requireDriver().doubleClick(css);
  }

  /** Types `text` key by key into the first element matching `css`. */
  type(css: string, text: string): Promise<void> {
    return this.requireDriver().type(css, text);
  }
  /** Screenshot of the whole screen (X root window) into test-artifacts/<name>.png. */
  async screenshot(name: string): Promise<string> {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    await this.tool('import', ['-window', 'root', file]);
    return file;
  }
  /** Screenshot of the current page through WebDriver into test-artifacts/<name>.png. */
  async pageScreenshot(name: string): Promise<string> {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    const { writeFileSync } = await import('node:fs');
    // The driver's screenshot waits for the page's next painted frame; without accelerated
    // compositing a still page paints none, so a faint dot in the corner changes every frame meanwhile.
    await this.exec(`
      const dot = document.createElement('div'); dot.id = '__tabulexa_repaint';
      dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;opacity:0.01';
      document.documentElement.appendChild(dot);
      let on = true; const tick = () => { if (!dot.isConnected) return; dot.style.background = (on = !on) ? '#000' : '#fff'; requestAnimationFrame(tick); }; tick();`);
    try {
      writeFileSync(file, await this.requireDriver().screenshot());
    } finally {
      await this.exec(`document.getElementById('__tabulexa_repaint')?.remove()`);
    }
    return file;
  }
  /** The colour of one pixel of a PNG file, as [r, g, b]. */
  async pixel(file: string, x: number, y: number): Promise<[number, number, number]> {
    const out = await this.tool('convert', [file, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
    const [r, g, b] = out.stdout.trim().split(',').map(Number);
    return [r, g, b];
  }

  /** X ids of the visible top-level windows whose title is exactly `title`. */
  async windowIds(title: string): Promise<string[]> {
    const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const out = await this.tool('xdotool', ['search', '--onlyvisible', '--name', `^${escaped}$`], true);
    return out.stdout.split('\n').map((s) => s.trim()).filter(Boolean);
  }
  /** Waits for a visible top-level window titled `title` and returns its X id. */
  async waitForWindow(title: string, timeoutMs = 30_000): Promise<string> {
    return waitFor(async () => (await this.windowIds(title))[0], `a window titled "${title}"`, timeoutMs, 200);
  }
  async windowProperties(id: string): Promise<WindowProperties> {
    const xprop = (await this.tool('xprop', ['-id', id, '_NET_WM_STATE', '_MOTIF_WM_HINTS', '_NET_WM_NAME', '_NET_WM_PID'], true)).stdout;
    const info = (await this.tool('xwininfo', ['-id', id])).stdout;
    const field = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)?.[1] ?? NaN);
    const state = /_NET_WM_STATE\(ATOM\) = (.*)/.exec(xprop)?.[1].split(',').map((s) => s.trim()) ?? [];
    const motif = /_MOTIF_WM_HINTS\([^)]*\) = (.*)/.exec(xprop)?.[1].split(',').map((s) => Number(s.trim()));
    // flags bit 1 (0x2): the decorations field (index 2) is set; 0 means none.
    const decorated = !(motif && (motif[0] & 0x2) && motif[2] === 0);
    return {
      id,
      title: /_NET_WM_NAME\([^)]*\) = "(.*)"/.exec(xprop)?.[1] ?? '',
      state,
      decorated,
      width: field('Width'),
      height: field('Height'),
      x: field('Absolute upper-left X'),
      y: field('Absolute upper-left Y'),
      mapped: /Map State: IsViewable/.test(info),
      pid: Number(/_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(xprop)?.[1]) || null,
    };
  }

  /** Ends the session, the driver and the program, then the screen and the data directories it made. */
  async stop(): Promise<void> {
    let pid: number | null = null;
    try {
      const id = (await this.windowIds(MAIN_TITLE))[0];
      if (id) pid = (await this.windowProperties(id)).pid;
    } catch {
      // no window
    }
    await this.driver?.quit();
    await this.driverProcess?.stop();
    await this.child?.stop();
    if (pid) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    if (this.ownsDisplay) await this.display.stop();
    if (this.ownsDirs) rmSync(this.dirs.root, { recursive: true, force: true });
  }

  private requireDriver(): WebDriver {
    if (!this.driver) throw new Error('this program was started without WebDriver');
    return this.driver;
  }
}
