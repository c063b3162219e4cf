// The shapes the shell relies on of what the areas above it lend (`./registry.ts`): only the
// members the shell reads or calls, so that it depends on no area's own types.
import type { ZodType, ZodTypeDef } from 'zod';

export type LentStoreId = 'databaseSettings' | 'targets' | 'categories' | 'customerStore';

export interface LentTarget {
  id: number | string;
}

/** The office's targets (`targets`). */
export interface LentTargets<T extends LentTarget = LentTarget> {
  targets: T[];
  readonly achieveNotificationsToTrigger: readonly unknown[];
  readonly nonAchieveNotificationsToTrigger: readonly unknown[];
  loadTargets(): Promise<unknown>;
  checkAllTargets(): Promise<unknown>;
  checkTarget(target: T, returnOnly?: boolean): Promise<T | undefined>;
}

export interface LentCustomerRow {
  CMPCODE: number;
  CMPNAME?: string | null;
  CMPCATG?: number | null;
  [column: string]: unknown;
}

/** The open customer and the recently opened ones (`customerStore`). */
export interface LentCustomers {
  readonly customer: LentCustomerRow | null;
  customerCategory: unknown;
  readonly recentCustomers: readonly LentCustomerRow[];
  removeRecentCustomer(code: number | string): Promise<unknown>;
}

/** The accounting database's connection settings (`databaseSettings`). */
export interface LentDatabaseSettings {
  readonly databaseSettings: { readonly database: string };
  readonly isDatabaseSettingsLoaded: boolean;
  setDatabaseSettingsFromConnectionString(): Promise<unknown>;
}

/** The statements and schemas that the shell's own stores and channel use. */
export interface LentServices {
  /** CMPNAME of at most one company with that code, as one JSON record. */
  companyNameQuery(code: number | string): string;
  /** CMPCODE, CMPNAME and LASTLOGON of the companies with the given codes (at least one). */
  categoryCustomersQuery(codes: ReadonlyArray<number | string>): string;
  /** One target as the web service sends it. */
  targetSchema: ZodType<LentTarget, ZodTypeDef, unknown>;
  /** Sends the load of window `label`, about to open on `address`, for that window to take over. */
  handEarlyLoad(label: string, address: string): void;
}
