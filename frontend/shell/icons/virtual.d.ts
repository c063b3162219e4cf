declare module 'virtual:tabulexa-icons' {
  import type { IconifyJSON } from '@iconify/types';
  const collections: IconifyJSON[];
  export default collections;
}
