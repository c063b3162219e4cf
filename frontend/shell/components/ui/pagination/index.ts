export { default as Pagination } from './Pagination.vue';
export { default as PaginationContent } from './PaginationContent.vue';
export { default as PaginationItem } from './PaginationItem.vue';
export { default as PaginationEllipsis } from './PaginationEllipsis.vue';
export { default as PaginationFirst } from './PaginationFirst.vue';
export { default as PaginationPrevious } from './PaginationPrevious.vue';
export { default as PaginationNext } from './PaginationNext.vue';
export { default as PaginationLast } from './PaginationLast.vue';
