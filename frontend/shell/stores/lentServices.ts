// The statements and schemas that the areas above the shell lend it (`shellServices` of their
// `shellServices.ts`), loaded when first asked for: the shell imports no area's module.
import type { LentServices } from './lent';

type ServicesModule = { shellServices?: Partial<LentServices> };

const modules = import.meta.glob<ServicesModule>('../../*/shellServices.ts');

let found: Promise<Partial<LentServices>> | undefined;

/** What every area lends, the first area's winning for each name. */
export async function collectServices(from: Record<string, () => Promise<ServicesModule>> = modules): Promise<Partial<LentServices>> {
  const services: Partial<LentServices> = {};
  for (const module of await Promise.all(Object.values(from).map((load) => load()))) {
    for (const [name, value] of Object.entries(module.shellServices ?? {})) {
      (services as Record<string, unknown>)[name] ??= value;
    }
  }
  return services;
}

/** A lent service; asking for one that no area lends fails, as a failed statement does. */
export async function lentService<K extends keyof LentServices>(name: K): Promise<LentServices[K]> {
  found ??= collectServices();
  const service = (await found)[name];
  if (service === undefined) throw new Error(`${name} is not available in this build`);
  return service as LentServices[K];
}
