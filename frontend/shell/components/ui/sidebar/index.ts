export { default as SidebarProvider } from './SidebarProvider.vue';
export { default as Sidebar } from './Sidebar.vue';
export { default as SidebarInset } from './SidebarInset.vue';
export { default as SidebarTrigger } from './SidebarTrigger.vue';
export { default as SidebarRail } from './SidebarRail.vue';
export { useSidebar, SIDEBAR_COOKIE_NAME, SIDEBAR_KEYBOARD_SHORTCUT } from './context';
