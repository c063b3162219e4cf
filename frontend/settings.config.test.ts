// @vitest-environment node
// Every settings file of the repository names the same settings, so each build configures.
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { frontendSettings } from './settings.config';

const config = fileURLToPath(new URL('../config', import.meta.url));
const keys = (file: string) => Object.keys(JSON.parse(readFileSync(resolve(config, file), 'utf8'))).sort();
const files = readdirSync(config).filter((f) => /^settings\..*json$/.test(f) && f !== 'settings.json');

describe('settings files', () => {
  const saved = process.env.TABULEXA_SETTINGS;
  afterEach(() => { if (saved === undefined) delete process.env.TABULEXA_SETTINGS; else process.env.TABULEXA_SETTINGS = saved; });

  it.each(files)('%s names the settings of settings.json and configures the front end', (file) => {
    expect(keys(file)).toEqual(keys('settings.json'));
    process.env.TABULEXA_SETTINGS = resolve(config, file);
    expect(() => frontendSettings()).not.toThrow();
  });
});
