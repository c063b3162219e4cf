export { default as FileUpload } from './FileUpload.vue';
export { default as FileUploadGrid } from './FileUploadGrid.vue';
export { useHeldPicture, MAX_PICTURE_BYTES } from './picture';
