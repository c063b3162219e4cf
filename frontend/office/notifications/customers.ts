// The customer behind a notification, which carries only its code.
import { useCustomerStore, type CmpRow } from '@/data/customerStore';
import { customerRowQuery } from '@/data/statements/summary';
import { runSqlQuery } from '@/shell/bridge';

/** The customer's `CMP` row, or undefined when the code names none or the statement fails. */
export async function customerRecord(code: unknown): Promise<CmpRow | undefined> {
  try {
    const reply = await runSqlQuery<CmpRow | []>(customerRowQuery('CMPCODE', code as number), true);
    return Array.isArray(reply) || reply.CMPCODE === undefined || reply.CMPCODE === null ? undefined : reply;
  } catch (error) {
    console.error(error);
    return undefined;
  }
}

/** Puts the customer first in the recent customers; the row added, or undefined. */
export async function addRecentCustomer(code: unknown): Promise<CmpRow | undefined> {
  const row = await customerRecord(code);
  if (!row) return undefined;
  await useCustomerStore().storeRecentCustomer(row);
  return row;
}
