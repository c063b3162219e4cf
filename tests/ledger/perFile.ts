// The fixture ledger for a test file: opened before its first test, closed after its last.
import { afterAll, beforeAll } from 'vitest';
import { openLedger, type Ledger } from './ledger';

export function ledgerPerFile(opened: (ledger: Ledger) => void): void {
  let ledger: Ledger | undefined;
  beforeAll(async () => {
    ledger = await openLedger();
    opened(ledger);
  }, 120_000);
  afterAll(async () => { await ledger?.close(); });
}
