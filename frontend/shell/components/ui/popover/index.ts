export { default as Popover } from './Popover.vue';
export { default as PopoverTrigger } from './PopoverTrigger.vue';
export { default as PopoverAnchor } from './PopoverAnchor.vue';
export { default as PopoverContent } from './PopoverContent.vue';
