import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import { resolve } from 'node:path';
import { frontendSettings } from './settings.config';
import { iconsPlugin } from './shell/icons/collect';
import { firstScreenPlugin } from './shell/firstScreen/plugin';

const frontendDir = fileURLToPath(new URL('.', import.meta.url));
const outDir = process.env.TABULEXA_FRONTEND_OUT;

export default defineConfig({
  root: frontendDir,
  base: '/',
  // Each build directory keeps its own cache (and so its own build lock): builds into
  // different directories may run side by side.
  cacheDir: outDir ? resolve(outDir, '..', '.vite-frontend') : undefined,
  plugins: [vue(), tailwindcss(), iconsPlugin(frontendDir), firstScreenPlugin(() => [vue(), iconsPlugin(frontendDir)])],
  define: {
    __TABULEXA_SETTINGS__: JSON.stringify(frontendSettings()),
  },
  resolve: {
    alias: { '@': frontendDir },
  },
  build: {
    outDir: outDir ?? fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'assets',
    chunkSizeWarningLimit: 4096,
  },
});
