export { default as FormSheet } from './FormSheet.vue';
export { default as FormField } from './FormField.vue';
