import type { InjectionKey, Ref } from 'vue';

export { default as FormLabel } from './FormLabel.vue';

/** What a form item tells its label: the field's id and its current error message. */
export interface FormItemContext {
  id: string;
  error: Ref<string | undefined>;
}

export const FORM_ITEM_KEY: InjectionKey<FormItemContext> = Symbol('form-item');
