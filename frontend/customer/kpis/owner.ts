// Code of the customer whose ratios the store's `kpis` were last filled with by the ratios view;
// kept for the window, as the list itself is.
import { ref } from 'vue';

export const kpisOwner = ref<number | string | undefined>(undefined);
