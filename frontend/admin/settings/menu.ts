// The settings menu: the children of the "/settings" route, in the route table's order.
import type { RouteRecordRaw } from 'vue-router';

export interface SettingsEntry {
  name: string;
  title: string;
  icon?: string;
}

export const SETTINGS_PATH = '/settings';

export function settingsEntries(routes: readonly RouteRecordRaw[]): SettingsEntry[] {
  const parent = routes.find((r) => r.path === SETTINGS_PATH);
  return (parent?.children ?? [])
    .filter((child) => typeof child.name === 'string')
    .map((child) => ({ name: child.name as string, title: String(child.meta?.title ?? child.name), icon: child.meta?.icon }));
}
