import { createApp, defineAsyncComponent } from 'vue';
import { createPinia } from 'pinia';
import { abilitiesPlugin } from '@casl/vue';
import { Icon } from '@iconify/vue';
import App from './App.vue';
import { chartKit } from './charts';
import { createPermissionAbility, setPermissionAbility } from './ability';
import { registerIcons } from './icons';
import { createAppRouter } from './router';
import { installGuard } from './router/guard';
import { expectedLanding, preloadViews, runStarts } from './router/landing';
import { collectStarts } from './router/views';
import { currentWindowLabel } from './native';
import { pageRecovered } from './pageRecovered';
import '../assets/styles/main.css';

const pinia = createPinia();
const app = createApp(App);
const ability = createPermissionAbility();
setPermissionAbility(ability);

const icons = registerIcons();
app.component('Icon', Icon);
// Views import the kit's button themselves; the global name loads it on first use.
app.component('Button', defineAsyncComponent({ loader: () => import('./components/ui/button').then((m) => m.Button), suspensible: false }));

app.use(chartKit);

const router = createAppRouter();
const landing = expectedLanding(currentWindowLabel(), pageRecovered(), location.pathname);
// What the landing page would start as it mounts starts now, its requests ahead of the views';
// what it needs of the stores it takes once the code it loads is in, after they are installed.
if (landing !== null) {
  runStarts(router, landing, collectStarts());
  preloadViews(router, landing);
}
// The session store and its checks load while the app mounts; the first navigation waits for them.
installGuard(router, import('./router/guardSources').then((m) => m.guardSources(pinia)));
app.use(router);
app.use(pinia);
app.use(abilitiesPlugin, ability, { useGlobalProperties: true });

app.mount('#app');
// The sign-in page index.html drew goes once the page has drawn its own, icons included.
const firstScreen = document.querySelector<HTMLElement>('[data-first-screen]');
if (firstScreen) {
  const drawn = Promise.all([router.isReady(), icons]);
  import('./firstScreen/takeOver')
    .then(({ takeOverWhenDrawn }) => takeOverWhenDrawn(firstScreen, document.getElementById('app')!, drawn))
    .catch((error) => {
      console.error(error);
      firstScreen.remove();
    });
}
// Downloads start from signed-in pages: their failure notices need not be in the start script.
import('./downloads').then(({ reportFailedDownloads }) => reportFailedDownloads()).catch((error) => console.error(error));
performance.mark('tabulexa:app-mounted');
void router.isReady().then(() => performance.mark('tabulexa:first-route'), () => undefined);
