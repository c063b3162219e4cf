export { default as Collapsible } from './Collapsible.vue';
export { default as CollapsibleTrigger } from './CollapsibleTrigger.vue';
export { default as CollapsibleContent } from './CollapsibleContent.vue';
