import type { InjectionKey, Ref } from 'vue';
import type { ToggleVariants } from '../toggle';

/** The look a group hands down to its items. */
export const TOGGLE_GROUP_STYLE: InjectionKey<{
  variant: Ref<ToggleVariants['variant']>;
  size: Ref<ToggleVariants['size']>;
}> = Symbol('toggle-group-style');
