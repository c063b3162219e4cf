// Registers the bundled icon drawings and keeps the icon kit off the network. The drawings are a
// chunk of their own, loaded beside the first screen: an icon drawn before they arrive is
// answered from them when they do.
import { _api, addCollection } from '@iconify/vue';
import type { IconifyJSON } from '@iconify/types';

type SendCallback = (status: 'success' | 'abort', data: unknown) => void;
interface IconQuery { prefix: string; icons: string[] }

let loading: Promise<IconifyJSON[]> | undefined;

function bundled(): Promise<IconifyJSON[]> {
  loading ??= import('virtual:tabulexa-icons').then(({ default: collections }) => {
    for (const collection of collections) addCollection(collection);
    return collections;
  });
  return loading;
}

export function registerIcons(): Promise<void> {
  // A name that was not bundled draws nothing instead of being fetched.
  _api.setAPIModule('', {
    prepare: (provider: string, prefix: string, icons: string[]) => [{ type: 'icons', provider, prefix, icons }],
    send: (_host: string, query: IconQuery, callback: SendCallback) => {
      bundled().then(
        (collections) => {
          const set = collections.find((c) => c.prefix === query.prefix);
          if (set) callback('success', set);
          else callback('abort', 404);
        },
        () => callback('abort', 404),
      );
    },
  } as unknown as Parameters<typeof _api.setAPIModule>[1]);
  return bundled().then(() => undefined);
}
