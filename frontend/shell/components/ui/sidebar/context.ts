// The sidebar frame's shared state: open on wide windows, a sheet on narrow ones.
import { computed, inject, provide, ref, type ComputedRef, type InjectionKey, type Ref } from 'vue';

export const SIDEBAR_COOKIE_NAME = 'sidebar_state';
export const SIDEBAR_COOKIE_MAX_AGE = 60 * 60 * 24 * 7;
export const SIDEBAR_WIDTH = '16rem';
export const SIDEBAR_WIDTH_MOBILE = '18rem';
export const SIDEBAR_KEYBOARD_SHORTCUT = 'b';
export const NARROW_QUERY = '(max-width: 768px)';

export interface SidebarContext {
  state: ComputedRef<'expanded' | 'collapsed'>;
  open: Ref<boolean>;
  setOpen(value: boolean): void;
  isMobile: Ref<boolean>;
  openMobile: Ref<boolean>;
  setOpenMobile(value: boolean): void;
  toggleSidebar(): void;
}

const KEY: InjectionKey<SidebarContext> = Symbol('sidebar');

export function createSidebarContext(defaultOpen: boolean, isMobile: Ref<boolean>): SidebarContext {
  const open = ref(defaultOpen);
  const openMobile = ref(false);
  const setOpen = (value: boolean) => {
    open.value = value;
    document.cookie = `${SIDEBAR_COOKIE_NAME}=${value}; path=/; max-age=${SIDEBAR_COOKIE_MAX_AGE}`;
  };
  const setOpenMobile = (value: boolean) => { openMobile.value = value; };
  const context: SidebarContext = {
    state: computed(() => (open.value ? 'expanded' : 'collapsed')),
    open,
    setOpen,
    isMobile,
    openMobile,
    setOpenMobile,
    toggleSidebar: () => (isMobile.value ? setOpenMobile(!openMobile.value) : setOpen(!open.value)),
  };
  provide(KEY, context);
  return context;
}

export function useSidebar(): SidebarContext {
  const context = inject(KEY, undefined);
  if (!context) throw new Error('useSidebar must be used within a SidebarProvider.');
  return context;
}
