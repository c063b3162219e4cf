import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';
import { frontendSettings } from './settings.config';
import { iconsPlugin } from './shell/icons/collect';

const frontendDir = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: frontendDir,
  plugins: [vue(), iconsPlugin(frontendDir)],
  define: {
    __TABULEXA_SETTINGS__: JSON.stringify(frontendSettings()),
  },
  resolve: {
    alias: { '@': frontendDir },
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts', '../devtools/service/**/*.test.ts'],
    exclude: ['**/node_modules/**', 'dist/**'],
    passWithNoTests: true,
    setupFiles: ['./vitest.setup.ts'],
    // The machines that run these are shared and often busy: time limits catch hangs, not slowness.
    testTimeout: 30_000,
    hookTimeout: 120_000,
  },
});
