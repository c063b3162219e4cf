// The close confirmation, whose dialog kit loads the first time the confirmation is asked for
// rather than with the layout that holds it.
import { defineAsyncComponent, ref, watch, type Ref } from 'vue';

export const LazyCloseConfirm = defineAsyncComponent(() => import('./CloseConfirm.vue'));

/** True from the first time `open` is set on: the layout draws the confirmation from then on. */
export function useConfirmAsked(open: Ref<boolean>): Ref<boolean> {
  const asked = ref(open.value);
  watch(open, (value) => { if (value) asked.value = true; }, { flush: 'sync' });
  return asked;
}
