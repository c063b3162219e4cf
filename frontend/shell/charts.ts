// The chart kit: its chart component registered for every view under "apexchart".
// The kit itself is large, so it is fetched when the first chart is drawn.
import { defineAsyncComponent, type App, type Component } from 'vue';

export const CHART_COMPONENT = 'apexchart';

export const chartKit = {
  install(app: App): void {
    app.component(CHART_COMPONENT, defineAsyncComponent(() => import('vue3-apexcharts').then((m) => m.default as Component)));
  },
};
