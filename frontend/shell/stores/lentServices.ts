// The statements and schemas that the areas above the shell lend it, from the `shellServices`
// of their `shellServices.ts` (found like the areas' routes: the shell names no area). Those
// files import no store, so that loading them with the shell makes no import cycle.
import type { LentServices } from './lent';

type ServicesModule = { shellServices?: Partial<LentServices> };

const modules = import.meta.glob<ServicesModule>('../../*/shellServices.ts', { eager: true });

/** What every area lends, the first area's winning for each name. */
export function collectServices(from: Record<string, ServicesModule> = modules): Partial<LentServices> {
  const services: Partial<LentServices> = {};
  for (const module of Object.values(from)) {
    for (const [name, value] of Object.entries(module.shellServices ?? {})) {
      (services as Record<string, unknown>)[name] ??= value;
    }
  }
  return services;
}

const services = collectServices();

/** A lent service; asking for one that no area lends throws, as a failed statement does. */
export function lentService<K extends keyof LentServices>(name: K): LentServices[K] {
  const service = services[name];
  if (service === undefined) throw new Error(`${name} is not available in this build`);
  return service as LentServices[K];
}
