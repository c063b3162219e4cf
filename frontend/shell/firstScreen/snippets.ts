// What index.html carries for the first screen: ahead of the page, the colour mode and the rule
// that keeps the page's own root out of sight while the first screen stands; in the body, the
// first screen's markup and the script that holds it and starts the page's script.
import { applyStoredMode, COLOR_MODE_KEY } from '../components/theme/rootMode';
import { holdFirstScreen } from './hold';

/** The address whose page index.html draws. */
export const FIRST_SCREEN_PATH = '/auth/login';

export function firstScreenHead(): string {
  return `<style>[data-first-screen]~#app{display:none}</style>\n` +
    `<script>(${applyStoredMode.toString()})(document.documentElement, ${JSON.stringify(COLOR_MODE_KEY)});</script>`;
}

/** The screen of `markup`, held until the page's script (the module at `entry`) takes it over. */
export function firstScreenBody(markup: string, entry: string): string {
  const start = `function () { import(${JSON.stringify(entry)}).catch(function (error) { console.error(error); }); }`;
  return `<div data-first-screen>${markup}</div>\n` +
    `<script>(${holdFirstScreen.toString()})(document.currentScript.previousElementSibling, window, ${start});</script>`;
}
