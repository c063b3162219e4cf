// Front-end helpers for end-to-end suites: the stand-in web service where test builds send
// their requests, and access to a page's router and stores through WebDriver scripts.
import { defaultPort, startService, type RunningService, type ServiceOptions } from '../../../devtools/service/server';
import { MAIN_TITLE, sleep, type Program } from '../harness';

/** Starts the stand-in on the port of API_BASE in the test settings; retries while the port is busy. */
export async function startStandInForProgram(options: ServiceOptions = {}): Promise<RunningService> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await startService({ port: defaultPort(), ...options });
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || attempt >= 60) throw error;
      await sleep(1000);
    }
  }
}

/** Script prelude: `app`, `router` and `store(id)` of the page's application. */
const PRELUDE = `
  const root = document.getElementById('app');
  const app = root && root.__vue_app__;
  if (!app) throw new Error('the application is not mounted');
  const router = app.config.globalProperties.$router;
  const pinia = app.config.globalProperties.$pinia;
  const store = (id) => pinia._s.get(id);
`;

/** True once the page's application is mounted and its first navigation has settled. */
export async function appReady(program: Program): Promise<boolean> {
  const result = await program.settle<boolean>(`
    const root = document.getElementById('app');
    if (!root || !root.__vue_app__) return false;
    await root.__vue_app__.config.globalProperties.$router.isReady();
    return true;`);
  return result.ok && result.value === true;
}

/** Runs an async function body with `app`, `router` and `store(id)` in scope, in the current window. */
export async function inApp<T = unknown>(program: Program, body: string, args: unknown[] = []): Promise<T> {
  const result = await program.settle<T>(PRELUDE + body, args);
  if (!result.ok) throw new Error(`page script failed: ${JSON.stringify(result.error)}`);
  return result.value as T;
}

/** The current route's path in the current window. */
export function currentPath(program: Program): Promise<string> {
  return inApp<string>(program, 'return router.currentRoute.value.path;');
}

/** A plain copy of one store's state in the current window. */
export function storeState<T = Record<string, unknown>>(program: Program, id: string): Promise<T> {
  return inApp<T>(program, 'return JSON.parse(JSON.stringify(pinia.state.value[arguments[0]] ?? null));', [id]);
}

/** Reading the current window's document: by CSS selector, in the program `program()` gives. */
export function pageQueries(program: () => Program) {
  const exec = <T>(script: string, args: unknown[] = []) => program().exec<T>(script, args);
  return {
    exec,
    has: (css: string) => exec<boolean>('return !!document.querySelector(arguments[0])', [css]),
    text: (css: string) => exec<string | null>('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null', [css]),
    texts: (css: string) => exec<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())', [css]),
  };
}

/**
 * Real keys on the program's screen: the main window raised, the element clicked, then each of
 * `keys` as xdotool gives it (`type` text `delayMs` apart, or `key` names such as BackSpace or ctrl+v).
 */
export async function keyboard(program: Program, css: string, ...keys: ({ type: string } | { key: string })[]): Promise<void> {
  const id = await program.waitForWindow(MAIN_TITLE);
  await program.tool('xdotool', ['windowactivate', '--sync', id]);
  await program.click(css);
  for (const step of keys) {
    if ('type' in step) await program.tool('xdotool', ['type', '--delay', '40', step.type]);
    else await program.tool('xdotool', ['key', '--delay', '40', ...step.key.split(' ')]);
  }
}

/**
 * Puts `text` on the clipboard as a user does: typed into a field made for it inside `within`
 * (a dialog keeps the focus to itself), selected and copied with the keyboard, the field then removed.
 */
export async function copyWithKeyboard(program: Program, text: string, within = 'body'): Promise<void> {
  await program.exec(`
    const field = document.createElement('textarea');
    field.id = '__tabulexa_copy';
    field.style.cssText = 'position:fixed;left:0;top:0;width:240px;height:40px;z-index:2147483647;pointer-events:auto';
    document.querySelector(arguments[0]).appendChild(field);`, [within]);
  await keyboard(program, '#__tabulexa_copy', { type: text }, { key: 'ctrl+a ctrl+c' });
  await program.exec(`document.getElementById('__tabulexa_copy').remove()`);
}
