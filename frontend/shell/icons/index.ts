// Registers the bundled icon drawings and keeps the icon kit off the network.
import { _api, addCollection } from '@iconify/vue';
import collections from 'virtual:tabulexa-icons';

type SendCallback = (status: 'abort', code: number) => void;

export function registerIcons(): void {
  // A name that was not bundled draws nothing instead of being fetched.
  _api.setAPIModule('', {
    prepare: (provider: string, prefix: string, icons: string[]) => [{ type: 'icons', provider, prefix, icons }],
    send: (_host: string, _params: unknown, callback: SendCallback) => callback('abort', 404),
  } as unknown as Parameters<typeof _api.setAPIModule>[1]);
  for (const collection of collections) addCollection(collection);
}
