// What the front-end shell offers the rest of the front end.
export { checkOnline, runSqlQuery, checkConnection, openConnection, getConnectionString, setToken, getToken, getLocalStore } from './bridge';
export type { KeyValueStore, QueryRecord } from './bridge';
export { API_BASE, shellFetch, apiUrl, apiHeaders, notifyRefusal, notifyException, REFUSAL_TITLE, EXCEPTION_TITLE } from './api';
export type { ErrorReply, ShellFetchInit } from './api';
export { toast } from './toast';
export { mergeClassNames, valueUpdater, fileToDataUrl } from './utils';
export { resolveCmpCodeName, UNKNOWN_COMPANY } from './company';
export type { ResolvedCompany } from './company';
export type { Updater } from './utils';
export { permissionAbility, createPermissionAbility } from './ability';
export type { PermissionAbility, PermissionKey } from './ability';
export { useUserStore } from './stores/user';
export type { User, LoginReply, OfficeDetails, UserStore } from './stores/user';
export { useWindowStore, SLOT_LABELS, KNOWLEDGE_BASE_LABEL } from './stores/window';
export type { WindowSlot, WindowStore } from './stores/window';
export {
  emitEvent, emitCloseApp, emitCloseSubwindow, listenEvent, listenCloseSubwindow,
  CLOSE_SUBWINDOW, CLOSE_APP, CATEGORIES_UPDATED, TARGETS_UPDATED, TARGET_UPDATED, TARGET_CREATED,
} from './events';
export type { LabelledPayload, DataEventName } from './events';
export { currentWindowLabel, currentWindow, WindowHandle } from './native';
export type { UnlistenFn } from './native';
