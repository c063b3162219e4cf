// Installation settings, fixed at build time from the settings file (see vite.config.ts).
export interface InstallationSettings {
  API_BASE: string;
  /** Time limit of one web-service call, in seconds. */
  API_TIMEOUT_SECONDS: number;
  REALTIME_HOST: string;
  REALTIME_PORT: string;
  REALTIME_APP_KEY: string;
  REALTIME_TLS: boolean;
  WEBSITE_URL: string;
  SUPPORT_EMAIL: string;
  TERMS_OF_USE_URL: string;
  PRIVACY_POLICY_URL: string;
  DB_TRUST_SERVER_CERTIFICATE: boolean;
  /** ODBC driver names (without braces) a connection string may name. */
  ODBC_DRIVERS: string[];
  SQL_DIALECT: 'tsql' | 'postgres';
}

declare const __TABULEXA_SETTINGS__: InstallationSettings;

export const settings: InstallationSettings = __TABULEXA_SETTINGS__;
export const {
  API_BASE,
  REALTIME_HOST,
  REALTIME_PORT,
  REALTIME_APP_KEY,
  WEBSITE_URL,
  SUPPORT_EMAIL,
  TERMS_OF_USE_URL,
  PRIVACY_POLICY_URL,
  DB_TRUST_SERVER_CERTIFICATE,
} = settings;
