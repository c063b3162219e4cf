// Renders the main window's first screen, the sign-in page, to HTML at build time.
import { createSSRApp, defineComponent, h } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { createMemoryHistory } from 'vue-router';
import { createPinia } from 'pinia';
import { Icon, addCollection } from '@iconify/vue';
import collections from 'virtual:tabulexa-icons';
import App from '../App.vue';
import { createAppRouter } from '../router';
import { FIRST_SCREEN_PATH } from './snippets';

// The page draws an icon once mounted, with the bundled drawings registered; here each is drawn
// at once. The sign-in page's views use the global component for this.
const DrawnIcon = defineComponent({
  name: 'Icon',
  inheritAttrs: false,
  setup(_props, { attrs, slots }) {
    return () => h(Icon, { ...attrs, ssr: true } as never, slots);
  },
});

/** The markup App draws on the sign-in page before anyone has typed, without comments. */
export async function renderFirstScreen(): Promise<string> {
  for (const collection of collections) addCollection(collection);
  const app = createSSRApp(App);
  const router = createAppRouter(createMemoryHistory());
  app.use(router);
  app.use(createPinia());
  app.component('Icon', DrawnIcon);
  await router.push(FIRST_SCREEN_PATH);
  await router.isReady();
  return (await renderToString(app)).replace(/<!--[\s\S]*?-->/g, '');
}

export { firstScreenHead, firstScreenBody } from './snippets';
