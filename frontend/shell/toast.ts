// Short notices shown by the application root's toaster. The toaster's kit loads beside the first
// screen; notices raised before it is there wait for it, in order.
type Sonner = typeof import('vue-sonner').toast;

let sonner: Sonner | undefined;
const waiting: Array<(kit: Sonner) => void> = [];
void import('vue-sonner').then(({ toast: kit }) => {
  sonner = kit;
  for (const call of waiting.splice(0)) call(kit);
});

function withSonner(call: (kit: Sonner) => void): void {
  if (sonner) call(sonner);
  else waiting.push(call);
}

export interface ToastOptions {
  description?: string;
  /** A notice shown under the same id replaces the one shown before it (a "loading" notice by its outcome). */
  id?: string;
}

type ToastKind = 'success' | 'info' | 'warning' | 'error' | 'loading';

function show(kind: ToastKind, title: string, options?: ToastOptions): void {
  const shown: { description?: string; id?: string } = {};
  if (options?.description !== undefined) shown.description = options.description;
  if (options?.id !== undefined) shown.id = options.id;
  withSonner((kit) => kit[kind](title, Object.keys(shown).length === 0 ? undefined : shown));
}

export const toast = {
  success: (title: string, options?: ToastOptions) => show('success', title, options),
  info: (title: string, options?: ToastOptions) => show('info', title, options),
  warning: (title: string, options?: ToastOptions) => show('warning', title, options),
  error: (title: string, options?: ToastOptions) => show('error', title, options),
  /** A notice that stays, with a spinner, until a notice under its id replaces it or it is dismissed. */
  loading: (title: string, options?: ToastOptions) => show('loading', title, options),
  dismiss: (id: string) => { withSonner((kit) => kit.dismiss(id)); },
};

export const TOAST_DURATION_MS = 4000;
