// Build step: index.html draws the main window's first screen before the page's script runs. The
// sign-in page is rendered from its own views by Vue's server renderer, in a Vite server of the
// build's own definitions and aliases with the plugins given. The page's module is started by the
// screen's script (after the screen's first frame in the main window), not by a tag of its own.
import { fileURLToPath } from 'node:url';
import { createServer, type Plugin, type PluginOption, type ResolvedConfig } from 'vite';

const RENDER = fileURLToPath(new URL('./render.ts', import.meta.url));
const APP_ROOT = '<div id="app"></div>';
const ENTRY = /<script type="module" crossorigin src="([^"]+)"><\/script>/;

interface RenderModule {
  renderFirstScreen(): Promise<string>;
  firstScreenHead(): string;
  firstScreenBody(markup: string, entry: string): string;
}

async function render(config: ResolvedConfig, plugins: PluginOption[]): Promise<RenderModule & { markup: string }> {
  const server = await createServer({
    configFile: false,
    root: config.root,
    cacheDir: `${config.cacheDir}-first-screen`,
    logLevel: 'error',
    appType: 'custom',
    server: { middlewareMode: true, hmr: false, ws: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
    define: config.define,
    resolve: { alias: config.resolve.alias },
    plugins,
  });
  try {
    const module = (await server.ssrLoadModule(RENDER)) as RenderModule;
    return { ...module, markup: await module.renderFirstScreen() };
  } finally {
    await server.close();
  }
}

export function firstScreenPlugin(plugins: () => PluginOption[]): Plugin {
  let config: ResolvedConfig;
  return {
    name: 'tabulexa-first-screen',
    apply: 'build',
    configResolved(resolved) {
      config = resolved;
    },
    transformIndexHtml: {
      order: 'post',
      async handler(html) {
        const entry = ENTRY.exec(html)?.[1];
        if (!html.includes(APP_ROOT) || !html.includes('</title>') || !entry)
          throw new Error(`index.html has no title, module entry or ${APP_ROOT} for the first screen`);
        const screen = await render(config, plugins());
        return html
          .replace('</title>', () => `</title>\n${screen.firstScreenHead()}`)
          .replace(ENTRY, '')
          .replace(APP_ROOT, () => `${screen.firstScreenBody(screen.markup, entry)}\n${APP_ROOT}`);
      },
    },
  };
}
