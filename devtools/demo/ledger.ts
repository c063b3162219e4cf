// The sample office's accounting database: companies with double- and single-entry books and
// three years of journal entries up to a given day, generated from a fixed seed so that every
// run shows the same figures for the same day. The tables are those of tests/ledger/schema.sql.

/** A company of the sample office. */
export interface SampleCompany {
  code: number;
  name: string;
  vat: string;
  /** 3 double-entry books, 2 single-entry books. */
  books: 2 | 3;
  title: string | null;
  email: string | null;
  /** Monthly turnover at the start, in euros, and its yearly growth. */
  monthlySales: number;
  growth: number;
  /** Share of turnover spent on goods, payroll and outside providers. */
  goods: number;
  payroll: number;
  fees: number;
  /** Months with more trade get a larger factor (index 0 = January). */
  season: readonly number[];
  firstDate: string;
  minutes: number;
}

const FLAT = [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1];
const SUMMER = [0.6, 0.6, 0.8, 1, 1.2, 1.6, 1.9, 1.9, 1.3, 0.9, 0.6, 0.7];
const WINTER = [1.4, 1.2, 1.1, 0.9, 0.8, 0.7, 0.6, 0.6, 0.9, 1.1, 1.3, 1.6];
const HARVEST = [1.5, 1.3, 0.8, 0.6, 0.6, 0.7, 0.8, 0.9, 1, 1.4, 1.6, 1.7];

export const SAMPLE_COMPANIES: readonly SampleCompany[] = [
  { code: 1001, name: 'Αρτοποιία Ακρόπολις Α.Ε.', vat: '801234561', books: 3, title: 'ΑΚΡΟΠΟΛΙΣ', email: 'info@akropolis-bakery.example',
    monthlySales: 48_000, growth: 0.08, goods: 0.42, payroll: 0.22, fees: 0.05, season: WINTER, firstDate: '2014-03-01', minutes: 1840 },
  { code: 1002, name: 'Ελαιώνες Κρήτης Ο.Ε.', vat: '801234572', books: 3, title: 'ΕΛΑΙΩΝΕΣ', email: 'office@elaiones.example',
    monthlySales: 65_000, growth: 0.12, goods: 0.50, payroll: 0.14, fees: 0.04, season: HARVEST, firstDate: '2018-06-15', minutes: 960 },
  { code: 1003, name: 'Ναυτιλιακή Αιγαίου Ε.Π.Ε.', vat: '801234583', books: 3, title: 'ΑΙΓΑΙΟ ΝΑΥΤΙΛΙΑΚΗ', email: 'accounts@aegean-shipping.example',
    monthlySales: 140_000, growth: -0.04, goods: 0.35, payroll: 0.28, fees: 0.09, season: SUMMER, firstDate: '2011-01-01', minutes: 3120 },
  { code: 1004, name: 'Θεσσαλικές Καλλιέργειες Ι.Κ.Ε.', vat: '801234594', books: 3, title: null, email: 'thessalia@example.gr',
    monthlySales: 32_000, growth: 0.05, goods: 0.55, payroll: 0.12, fees: 0.03, season: HARVEST, firstDate: '2023-02-01', minutes: 210 },
  { code: 1005, name: 'Δέλτα Πληροφορική Α.Ε.', vat: '801234605', books: 3, title: 'DELTA IT', email: 'finance@delta-it.example',
    monthlySales: 90_000, growth: 0.18, goods: 0.18, payroll: 0.41, fees: 0.12, season: FLAT, firstDate: '2019-09-01', minutes: 2480 },
  { code: 1006, name: 'Ξενοδοχεία Κυκλάδων Α.Ε.', vat: '801234616', books: 3, title: 'CYCLADES HOTELS', email: 'cyclades@example.gr',
    monthlySales: 120_000, growth: 0.1, goods: 0.25, payroll: 0.33, fees: 0.07, season: SUMMER, firstDate: '2016-04-01', minutes: 1320 },
  { code: 1007, name: 'Καφέ Ηλιοβασίλεμα', vat: '801234627', books: 2, title: null, email: 'sunset.cafe@example.gr',
    monthlySales: 9_000, growth: 0.06, goods: 0.38, payroll: 0.2, fees: 0.06, season: SUMMER, firstDate: '2023-05-01', minutes: 95 },
  { code: 1008, name: 'Ξυλουργείο Παπαδάκη', vat: '801234638', books: 2, title: null, email: null,
    monthlySales: 6_500, growth: -0.02, goods: 0.45, payroll: 0.1, fees: 0.05, season: FLAT, firstDate: '2021-10-01', minutes: 40 },
  { code: 1009, name: 'Φαρμακείο Γεωργίου', vat: '801234649', books: 2, title: 'ΦΑΡΜΑΚΕΙΟ', email: 'pharmacy.georgiou@example.gr',
    monthlySales: 22_000, growth: 0.04, goods: 0.62, payroll: 0.12, fees: 0.03, season: WINTER, firstDate: '2024-01-10', minutes: 380 },
  { code: 1010, name: 'Βιβλιοπωλείο Λέξεις', vat: '801234650', books: 2, title: null, email: 'lexeis@example.gr',
    monthlySales: 4_800, growth: 0.01, goods: 0.58, payroll: 0, fees: 0.04, season: [1.6, 0.7, 0.8, 0.8, 0.8, 0.7, 0.6, 0.6, 1.8, 1.2, 1, 1.6], firstDate: '2020-02-01', minutes: 12 },
];

const CUSTOMERS = [
  'Σούπερ Μάρκετ Γαλαξίας', 'Ταβέρνα Ο Μύλος', 'Εστιατόριο Θάλασσα', 'Cash & Carry Αττικής', 'Δήμος Χαλανδρίου',
  'Ξενοδοχείο Αστέρια', 'Κυλικείο Νοσοκομείου', 'Καφετέρια Πλατεία', 'Ζαχαροπλαστείο Γλυκό Νερό', 'Mini Market Στέλιος',
  'Αφοί Κωνσταντίνου Ο.Ε.', 'Εξαγωγική Βορείου Ελλάδος Α.Ε.', 'Λιανική Νότου Α.Ε.', 'Κέντρο Διανομής Πειραιά', 'Τεχνική Εταιρεία Δομή',
];
const SUPPLIERS = [
  'Μύλοι Θεσσαλίας Α.Ε.', 'Γαλακτοκομική Ηπείρου', 'Χαρτοποιία Αττικής', 'ΔΕΗ Α.Ε.', 'Καύσιμα Ελλάς Α.Ε.',
  'Ανταλλακτικά Πειραιώς', 'Λογισμικό Ορίζων Α.Ε.', 'Μεταφορική Ταχεία', 'Συσκευασίες Πλαστικών', 'Τράπεζα Αιγαίου',
];
const CUSTOMER_IDS = CUSTOMERS.map((_, i) => 5001 + i);
const SUPPLIER_IDS = SUPPLIERS.map((_, i) => 6001 + i);

/** Account codes of the sample books and their descriptions; the generator posts only to these. */
const ACCOUNTS: Record<string, string> = {
  '20-00-00-0000': 'Αγορές εμπορευμάτων',
  '25-00-00-0000': 'Απογραφή έναρξης υλικών συσκευασίας',
  '25-00-01-0000': 'Απογραφή λήξης υλικών συσκευασίας',
  '25-01-00-0000': 'Αγορές υλικών συσκευασίας',
  '30-00-00-0000': 'Πελάτες εσωτερικού',
  '38-00-00-0000': 'Ταμείο',
  '38-03-00-0000': 'Καταθέσεις όψεως',
  '40-00-00-0000': 'Μετοχικό κεφάλαιο',
  '41-00-00-0000': 'Αποθεματικά',
  '50-00-00-0000': 'Προμηθευτές εσωτερικού',
  '52-00-00-0000': 'Τραπεζικά δάνεια βραχυπρόθεσμα',
  '52-11-00-0000': 'Τραπεζικά δάνεια μακροπρόθεσμα',
  '54-02-10-0000': 'ΦΠΑ αγορών εμπορευμάτων',
  '54-02-20-0000': 'ΦΠΑ αγορών παγίων',
  '54-02-60-0000': 'ΦΠΑ δαπανών',
  '54-02-70-0000': 'ΦΠΑ πωλήσεων',
  '54-02-90-0000': 'Απόδοση ΦΠΑ',
  '60-00-00-0000': 'Αμοιβές έμμισθου προσωπικού',
  '60-03-00-0000': 'Εργοδοτικές εισφορές',
  '64-01-00-0000': 'Αμοιβές τρίτων',
  '64-02-00-0000': 'Ενοίκια',
  '64-03-00-0000': 'Ηλεκτρικό ρεύμα',
  '64-05-00-0000': 'Καύσιμα και μεταφορικά',
  '64-15-00-0000': 'Διάφορα έξοδα',
  '65-01-00-0000': 'Τόκοι δανείων',
  '66-00-00-0000': 'Αποσβέσεις',
  '69-00-00-0000': 'Έκτακτα έξοδα',
  '70-00-00-0000': 'Πωλήσεις εμπορευμάτων',
  '70-03-00-0000': 'Πωλήσεις υπηρεσιών',
  '71-00-00-0000': 'Επιδοτήσεις',
  '72-00-00-0000': 'Πιστωτικοί τόκοι',
  '79-00-00-0000': 'Έκτακτα έσοδα',
};
const GROUPS: Record<string, string> = {
  '20': 'Εμπορεύματα', '25': 'Υλικά συσκευασίας', '30': 'Πελάτες', '38': 'Χρηματικά διαθέσιμα', '40': 'Κεφάλαιο',
  '41': 'Αποθεματικά', '50': 'Προμηθευτές', '52': 'Τράπεζες', '54': 'Υποχρεώσεις από φόρους', '60': 'Αμοιβές προσωπικού',
  '64': 'Διάφορα έξοδα', '65': 'Τόκοι και συναφή έξοδα', '66': 'Αποσβέσεις', '69': 'Λοιπά έξοδα', '70': 'Πωλήσεις',
  '71': 'Λοιπά συνήθη έσοδα', '72': 'Πιστωτικοί τόκοι', '79': 'Λοιπά έσοδα',
};

/** A small deterministic generator (mulberry32), so the same seed gives the same books. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const round2 = (n: number) => Math.round(n * 100) / 100;
const iso = (y: number, m: number, d: number) => `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
const quote = (s: string | null) => (s === null ? 'NULL' : `'${s.replace(/'/g, "''")}'`);

type Line = [code: string, side: 0 | 1, amount: number];

/** One amount debited to one account and credited to another. */
const pair = (debit: string, credit: string, amount: number): Line[] => [[debit, 0, amount], [credit, 1, amount]];

interface Books {
  entries: string[];
  lines: string[];
}

/** The journal of one company from 1 January two years before `today` up to `today`. */
function companyBooks(company: SampleCompany, today: Date, nextId: () => number): Books {
  const rnd = random(company.code * 7919);
  const books: Books = { entries: [], lines: [] };
  const post = (date: string, custid: number | null, lines: Line[]) => {
    const id = nextId();
    books.entries.push(`(${id}, ${company.code}, '${date}', '${date}', ${custid ?? 'NULL'})`);
    for (const [code, side, amount] of lines) {
      books.lines.push(`(${id}, ${company.code}, '${code}', ${side}, ${amount.toFixed(2)})`);
    }
  };
  const double = company.books === 3;
  const firstYear = today.getFullYear() - 2;
  const lastMonth = today.getFullYear() * 12 + today.getMonth();
  const sizeOf = (base: number, spread: number) => round2(base * (1 - spread + 2 * spread * rnd()));

  if (double) {
    post(iso(firstYear, 1, 1), null, [['38-03-00-0000', 0, company.monthlySales * 2], ['40-00-00-0000', 1, company.monthlySales * 1.5],
      ['41-00-00-0000', 1, company.monthlySales * 0.5]]);
    post(iso(firstYear, 1, 15), SUPPLIER_IDS[9], [['38-03-00-0000', 0, company.monthlySales * 3], ['52-11-00-0000', 1, company.monthlySales * 3]]);
    post(iso(firstYear + 1, 2, 1), SUPPLIER_IDS[9], [['38-03-00-0000', 0, company.monthlySales], ['52-00-00-0000', 1, company.monthlySales]]);
  }

  for (let y = firstYear; y <= today.getFullYear(); y++) {
    const trend = (1 + company.growth) ** (y - firstYear);
    if (double) {
      // Packaging stock at the year's start and end.
      post(iso(y, 1, 2), null, pair('25-00-00-0000', '38-00-00-0000', sizeOf(company.monthlySales * 0.03, 0.2)));
    }
    for (let m = 1; m <= 12; m++) {
      if (y * 12 + (m - 1) > lastMonth) break;
      const lastDay = y * 12 + (m - 1) === lastMonth ? today.getDate() : new Date(y, m, 0).getDate();
      const day = (d: number) => iso(y, m, Math.max(1, Math.min(lastDay, d)));
      const monthSales = company.monthlySales * trend * company.season[m - 1];
      const sales = 6 + Math.floor(rnd() * 6);
      let monthVatOut = 0;
      let monthVatIn = 0;
      for (let i = 0; i < sales; i++) {
        const net = sizeOf(monthSales / sales, 0.35);
        const vat = round2(net * 0.24);
        monthVatOut += vat;
        const customer = CUSTOMER_IDS[Math.floor(rnd() * CUSTOMER_IDS.length)];
        const onCredit = double && rnd() < 0.6;
        const income = company.code === 1005 && rnd() < 0.7 ? '70-03-00-0000' : '70-00-00-0000';
        post(day(1 + Math.floor(rnd() * 28)), customer, [
          [onCredit ? '30-00-00-0000' : '38-00-00-0000', 0, round2(net + vat)], [income, 1, net], ['54-02-70-0000', 1, vat]]);
        if (onCredit && rnd() < 0.85) {
          post(day(5 + Math.floor(rnd() * 24)), customer, pair('38-03-00-0000', '30-00-00-0000', round2((net + vat) * 0.9)));
        }
      }
      const purchases = 3 + Math.floor(rnd() * 3);
      for (let i = 0; i < purchases; i++) {
        const net = sizeOf((monthSales * company.goods) / purchases, 0.3);
        const vat = round2(net * 0.24);
        monthVatIn += vat;
        const supplier = SUPPLIER_IDS[Math.floor(rnd() * 8)];
        post(day(1 + Math.floor(rnd() * 28)), supplier, [
          ['20-00-00-0000', 0, net], ['54-02-10-0000', 0, vat], [double ? '50-00-00-0000' : '38-00-00-0000', 1, round2(net + vat)]]);
        if (double && rnd() < 0.8) {
          post(day(10 + Math.floor(rnd() * 18)), supplier, pair('50-00-00-0000', '38-03-00-0000', round2((net + vat) * 0.95)));
        }
      }
      if (company.payroll > 0) {
        const wages = sizeOf(company.monthlySales * trend * company.payroll, 0.05);
        const contributions = round2(wages * 0.22);
        post(day(28), null, [['60-00-00-0000', 0, wages], ['60-03-00-0000', 0, contributions], ['38-03-00-0000', 1, round2(wages + contributions)]]);
      }
      const fees = sizeOf(monthSales * company.fees, 0.4);
      const rent = round2(company.monthlySales * 0.04);
      const power = sizeOf(company.monthlySales * 0.015 * company.season[m - 1], 0.2);
      const transport = sizeOf(company.monthlySales * 0.01, 0.5);
      const costVat = round2((fees + power + transport) * 0.24);
      monthVatIn += costVat;
      post(day(20), SUPPLIER_IDS[6], [['64-01-00-0000', 0, fees], ['64-02-00-0000', 0, rent], ['64-03-00-0000', 0, power],
        ['64-05-00-0000', 0, transport], ['54-02-60-0000', 0, costVat], ['38-03-00-0000', 1, round2(fees + rent + power + transport + costVat)]]);
      if (rnd() < 0.5) {
        const sundry = sizeOf(company.monthlySales * 0.006, 0.6);
        post(day(12), null, pair('64-15-00-0000', '38-00-00-0000', sundry));
      }
      if (double) {
        const interest = round2(company.monthlySales * 3 * 0.055 / 12);
        post(day(30), SUPPLIER_IDS[9], pair('65-01-00-0000', '38-03-00-0000', interest));
        post(day(31), null, pair('66-00-00-0000', '38-03-00-0000', round2(company.monthlySales * 0.02)));
        if (m % 3 === 0) {
          post(day(25), null, pair('38-03-00-0000', '72-00-00-0000', sizeOf(company.monthlySales * 0.002, 0.3)));
          post(day(25), null, pair('25-01-00-0000', '38-00-00-0000', sizeOf(company.monthlySales * 0.008, 0.3)));
        }
        if (m === 6) post(day(30), null, pair('38-03-00-0000', '71-00-00-0000', round2(company.monthlySales * 0.05)));
        if (m === 11 && rnd() < 0.6) post(day(18), null, pair('69-00-00-0000', '38-03-00-0000', round2(company.monthlySales * 0.03)));
        if (m === 9 && rnd() < 0.5) post(day(8), null, pair('38-03-00-0000', '79-00-00-0000', round2(company.monthlySales * 0.02)));
      }
      // The month's VAT is settled on the 20th of the next month, once that day has come.
      const due = round2(monthVatOut - monthVatIn);
      const settled = new Date(y, m, 20);
      if (due > 0 && settled <= today) {
        post(iso(settled.getFullYear(), settled.getMonth() + 1, 20), null, pair('54-02-90-0000', '38-03-00-0000', due));
      }
    }
    if (double && y < today.getFullYear()) {
      post(iso(y, 12, 31), null, pair('25-00-01-0000', '25-00-00-0000', sizeOf(company.monthlySales * 0.03, 0.2)));
    }
  }
  return books;
}

/** The codes a company's chart lists: every posted leaf with its parents at each level. */
function chartOfAccounts(code: number, posted: Set<string>): string[] {
  const rows = new Map<string, string>();
  for (const leaf of posted) {
    const group = leaf.slice(0, 2);
    rows.set(group, GROUPS[group] ?? group);
    rows.set(leaf.slice(0, 5), `${GROUPS[group] ?? group} ${leaf.slice(3, 5)}`);
    rows.set(leaf.slice(0, 8), ACCOUNTS[leaf]);
    rows.set(leaf, ACCOUNTS[leaf]);
  }
  return [...rows].sort(([a], [b]) => a.localeCompare(b)).map(([lcode, label]) => `(${code}, '${lcode}', ${quote(label)})`);
}

/** INSERT statements of the sample ledger as of `today` (the schema must exist). */
export function sampleLedgerData(today: Date = new Date()): string {
  let id = 100_000;
  const nextId = () => ++id;
  const entries: string[] = [];
  const lines: string[] = [];
  const accounts: string[] = [];
  for (const company of SAMPLE_COMPANIES) {
    const books = companyBooks(company, today, nextId);
    entries.push(...books.entries);
    lines.push(...books.lines);
    const posted = new Set(books.lines.map((l) => /'(\d\d-[\d-]+)'/.exec(l)![1]));
    accounts.push(...chartOfAccounts(company.code, posted));
  }
  const lastLogon = (i: number) => {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i * 3, 9 + i, 15);
    return `${iso(d.getFullYear(), d.getMonth() + 1, d.getDate())} ${String(d.getHours()).padStart(2, '0')}:15:00`;
  };
  const companies = SAMPLE_COMPANIES.map((c, i) => `(${c.code}, ${quote(c.name)}, '${c.vat}', ${c.books}, ${quote(c.title)}, '${lastLogon(i)}', `
    + `'${c.firstDate}', ${c.minutes.toFixed(2)}, ${quote(c.email)})`);
  const people = [...CUSTOMERS.map((n, i) => `(${CUSTOMER_IDS[i]}, ${quote(n)})`), ...SUPPLIERS.map((n, i) => `(${SUPPLIER_IDS[i]}, ${quote(n)})`)];
  const chunks = (rows: string[], head: string) => {
    const out: string[] = [];
    for (let i = 0; i < rows.length; i += 1000) out.push(`${head}\n  ${rows.slice(i, i + 1000).join(',\n  ')};`);
    return out.join('\n');
  };
  return [
    'SET search_path TO dbo, public;',
    chunks(companies, 'INSERT INTO dbo.CMP (CMPCODE, CMPNAME, VAT, CMPCATG, DIAKTITL, LASTLOGON, FRDATE, MINUTES, EMAIL) VALUES'),
    chunks(people, 'INSERT INTO dbo.CUST (CUSTID, CUSTNAME) VALUES'),
    chunks(entries, 'INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid) VALUES'),
    chunks(lines, 'INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT) VALUES'),
    chunks(accounts, 'INSERT INTO dbo.ACCT (CMPCODE, LCODE, LDESC) VALUES'),
    'ANALYZE;',
  ].join('\n');
}
