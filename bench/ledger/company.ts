// The large company of the ledger benchmarks: `lines` journal lines, two per entry, over the three
// years from `firstDay` (an SQL timestamp expression), on a spread of accounts and 200 counterparties.
export const COMPANY = 4242;
export const COMPANY_NAME = 'Μεγάλη Εταιρεία';

export function companyLines(lines: number, firstDay = "TIMESTAMP '2023-01-01'"): string {
  const entries = Math.ceil(lines / 2);
  return `
    INSERT INTO dbo.CMP (CMPCODE, CMPNAME, VAT, CMPCATG, LASTLOGON, FRDATE)
      VALUES (${COMPANY}, '${COMPANY_NAME}', '099000000', 3, '2025-06-01', '2020-01-01');
    INSERT INTO dbo.CUST (CUSTID, CUSTNAME)
      SELECT 100000 + g, 'Αντισυμβαλλόμενος ' || g FROM generate_series(1, 200) g;
    INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid)
      SELECT 1000000 + g, ${COMPANY}, ${firstDay} + (g % 1095) * INTERVAL '1 day',
             ${firstDay}, 100001 + g % 200
      FROM generate_series(1, ${entries}) g;
    INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT)
      SELECT 1000000 + g, ${COMPANY},
             (ARRAY['70-00-0000','60-00-0000','64-01-0000','54-02-70-0000','54-02-10-0000','20-00-0000','66-00-0000','65-01-0000'])[1 + g % 8],
             (g % 2), ROUND(CAST(10 + (g % 997) AS NUMERIC) / 7, 2)
      FROM generate_series(1, ${entries}) g;
    INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT)
      SELECT 1000000 + g, ${COMPANY},
             (ARRAY['30-00-0001','50-00-0001','38-00-0000'])[1 + g % 3],
             1 - (g % 2), ROUND(CAST(10 + (g % 997) AS NUMERIC) / 7, 2)
      FROM generate_series(1, ${lines - entries}) g;`;
}
