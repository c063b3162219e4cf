import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import { frontendSettings } from './settings.config';
import { iconsPlugin } from './shell/icons/collect';

const frontendDir = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: frontendDir,
  base: '/',
  plugins: [vue(), tailwindcss(), iconsPlugin(frontendDir)],
  define: {
    __TABULEXA_SETTINGS__: JSON.stringify(frontendSettings()),
  },
  resolve: {
    alias: { '@': frontendDir },
  },
  build: {
    outDir: process.env.TABULEXA_FRONTEND_OUT ?? fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'assets',
    chunkSizeWarningLimit: 4096,
  },
});
