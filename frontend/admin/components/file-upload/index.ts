export { default as FileUpload } from './FileUpload.vue';
export { default as FileUploadGrid } from './FileUploadGrid.vue';
