// The stores of sign-in and onboarding that the front-end shell finds by id: the database
// settings, which the shell restores at window start and reads in its navigation guard, and
// which the customer store reads for the database's name.
export { useDatabaseSettingsStore } from './databaseSettings';
