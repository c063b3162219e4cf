// @vitest-environment node
import { openLedger } from '../../../tests/ledger/ledger';
import { ledgerSuite } from './ledgerSuite';

ledgerSuite('statements on the in-process ledger', () => openLedger());
