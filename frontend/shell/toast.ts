// Short notices shown by the application root's toaster.
import { toast as sonner } from 'vue-sonner';

export interface ToastOptions {
  description?: string;
}

type ToastKind = 'success' | 'info' | 'warning' | 'error';

function show(kind: ToastKind, title: string, options?: ToastOptions): void {
  sonner[kind](title, options?.description === undefined ? undefined : { description: options.description });
}

export const toast = {
  success: (title: string, options?: ToastOptions) => show('success', title, options),
  info: (title: string, options?: ToastOptions) => show('info', title, options),
  warning: (title: string, options?: ToastOptions) => show('warning', title, options),
  error: (title: string, options?: ToastOptions) => show('error', title, options),
};

export const TOAST_DURATION_MS = 4000;
