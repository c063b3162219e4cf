// What sign-in and onboarding lend the front-end shell: the database settings, which the shell
// restores at window start and reads in its navigation guard, and the customer store reads.
export { useDatabaseSettingsStore } from './databaseSettings';
