// @vitest-environment node
import { openServerLedger } from '../../../tests/ledger/server';
import { ledgerSuite } from './ledgerSuite';

ledgerSuite('statements on a PostgreSQL server', () => openServerLedger());
