// End-to-end harness: see tests/e2e/README.md.
export * from './display';
export * from './process';
export * from './program';
export * from './webdriver';
