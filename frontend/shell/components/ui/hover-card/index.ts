export { default as HoverCard } from './HoverCard.vue';
export { default as HoverCardTrigger } from './HoverCardTrigger.vue';
export { default as HoverCardContent } from './HoverCardContent.vue';
