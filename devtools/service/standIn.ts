// Unit-test support for the front end: the stand-in web service on a free loopback port, with
// the front end's API_BASE pointed at it (see the settings mock in the tests).
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { startService, type RunningService } from './server';

declare global {
  // eslint-disable-next-line no-var
  var __TEST_API_BASE__: string | undefined;
}

export async function startStandIn(): Promise<RunningService> {
  const service = await startService({ port: 0 });
  globalThis.__TEST_API_BASE__ = service.url;
  return service;
}

/** The stand-in for one file's tests: started before them, emptied before each, closed after. */
export function standInForTests(): { readonly service: RunningService } {
  let service: RunningService | undefined;
  beforeAll(async () => { service = await startStandIn(); });
  afterAll(async () => { await service?.close(); });
  beforeEach(() => service?.reset());
  return {
    get service() {
      if (!service) throw new Error('the stand-in has not started');
      return service;
    },
  };
}

/** The settings module with API_BASE read from the running stand-in. */
export async function settingsWithStandIn(original: () => Promise<unknown>) {
  const real = (await original()) as Record<string, unknown>;
  return {
    ...real,
    get API_BASE() {
      return globalThis.__TEST_API_BASE__ ?? real.API_BASE;
    },
  };
}
