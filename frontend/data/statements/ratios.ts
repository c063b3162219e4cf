// The seventeen ratios of one company over the analysis period, in one pass over its lines.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import { between, column, companyLines, EBIDTA_EXPENSES, EBIDTA_INCOME, money, Statement, Sums } from '../sql/builder';
import type { CalendarDate } from '../sql/values';

export const RATIO_KEYS = [
  'current_ratio', 'quick_ratio', 'cash_to_debt_ratio',
  'gross_profit_margin', 'ebidta_margin', 'clean_profit_margin',
  'accounts_receivable_turnover_ratio', 'days_sales_outstanding', 'days_payables_outstanding',
  'return_on_assets', 'return_on_equity', 'operating_return_on_assets',
  'total_assets_turnover_ratio', 'receivables_turnover_ratio',
  'debt_to_assets_ratio', 'current_assets_to_total_assets', 'debt_coverage_ratio',
] as const;

export type RatioKey = (typeof RATIO_KEYS)[number];

export type RatioRow = Record<RatioKey, number | null>;

/** One row: the ratios as decimals with two places, null where a guard holds. */
export function customerRatiosQuery(
  code: number | string,
  start: CalendarDate,
  end: CalendarDate,
  d: SqlDialect = activeDialect(),
): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const from = q.date('start', start);
  const to = q.date('end', end);
  const p = new Sums(d, between(from, to));
  const upToStart = new Sums(d, `a.MDATE <= ${from}`);
  const upToEnd = new Sums(d, `a.MDATE <= ${to}`);
  const measures = [
    `${p.DC('2')} AS inventory`,
    `${p.DC('38')} AS cash_register_balance`,
    `${p.DC(['2', '3'])} AS current_assets`,
    `${p.CD({ of: ['50', '51', '52'], except: ['52-11', '52-12', '52-15', '52-52', '52-98'] })} AS short_term_liabilities`,
    `${p.C('70')} AS turnover`,
    `${p.C('71')} AS common_turnover`,
    `${p.C('70')} - ${p.D('2')} AS gross_profit`,
    `${money(`${p.C(EBIDTA_INCOME)} - ${p.D(EBIDTA_EXPENSES)}`)} AS ebidta`,
    `${p.C(['70', '54-02-70'])} AS sales_with_vat`,
    `${upToStart.DC('30')} AS start_sale_requirements`,
    `${upToEnd.DC('30')} AS today_sale_requirements`,
    `${p.DC('20')} AS buys`,
    `${p.DC('54-02-20')} AS buys_vat`,
    `${p.CD('50')} AS liabilities`,
    `${p.CD('52')} AS loans`,
    `${p.C('70')} AS turnover_positive`,
    `${p.D('70')} AS turnover_negative`,
    `${p.CD('7')} AS pre_tax_earnings`,
    `${p.DC('6')} AS pre_tax_expenses`,
    `${p.DC('2')} AS pre_tax_merch`,
    `${p.D(['1', '2', '3'])} AS overall_activity_zero`,
    `${p.C(['1', '2', '3'])} AS overall_activity_one`,
    `${upToStart.CD(['40', '41', '42'])} AS means_equity_start`,
    `${upToEnd.CD(['40', '41', '42'])} AS means_equity_today`,
    `${p.DC('65-01')} AS interest_expenses`,
  ];
  // Day counts multiply before dividing: a quotient cut to a few decimals can round the other way.
  const days = `(${d.daysBetween(from, to)} + 1)`;
  const avgReceivables = '((m.start_sale_requirements + m.today_sale_requirements) / 2)';
  const avgEquity = '((m.means_equity_start + m.means_equity_today) / 2)';
  const totalAssets = '(m.overall_activity_zero - m.overall_activity_one)';
  const net = '((m.pre_tax_earnings - m.pre_tax_expenses - m.pre_tax_merch) * 0.78)';
  const ratio = (guard: string, value: string, key: RatioKey) =>
    column(d, money(`CASE WHEN ${guard} THEN NULL ELSE ${value} END`), key);
  const ratios = [
    ratio('m.current_assets <= 0 OR m.short_term_liabilities <= 0',
      'm.current_assets / m.short_term_liabilities', 'current_ratio'),
    ratio('(m.current_assets - m.inventory) <= 0 OR m.short_term_liabilities <= 0',
      '(m.current_assets - m.inventory) / m.short_term_liabilities', 'quick_ratio'),
    ratio('m.cash_register_balance <= 0 OR m.short_term_liabilities <= 0',
      'm.cash_register_balance / m.short_term_liabilities', 'cash_to_debt_ratio'),
    ratio('m.turnover = 0', 'm.gross_profit / m.turnover', 'gross_profit_margin'),
    ratio('m.turnover = 0', 'm.ebidta / m.turnover', 'ebidta_margin'),
    ratio('m.turnover = 0', '(m.gross_profit + m.common_turnover) / m.turnover', 'clean_profit_margin'),
    ratio('m.start_sale_requirements + m.today_sale_requirements = 0',
      `m.sales_with_vat / ${avgReceivables}`, 'accounts_receivable_turnover_ratio'),
    ratio('m.sales_with_vat = 0', `(${avgReceivables} * ${days}) / m.sales_with_vat`, 'days_sales_outstanding'),
    ratio('m.buys + m.buys_vat = 0', `(m.liabilities * ${days}) / (m.buys + m.buys_vat)`, 'days_payables_outstanding'),
    ratio('m.overall_activity_zero = 0', `${net} / m.overall_activity_zero`, 'return_on_assets'),
    ratio('m.means_equity_start + m.means_equity_today = 0', `${net} / ${avgEquity}`, 'return_on_equity'),
    ratio('m.overall_activity_zero = 0', 'm.ebidta / m.overall_activity_zero', 'operating_return_on_assets'),
    ratio(`(m.turnover_positive - m.turnover_negative) <= 0 OR ${totalAssets} <= 0`,
      `(m.turnover_positive - m.turnover_negative) / ${totalAssets}`, 'total_assets_turnover_ratio'),
    ratio('m.start_sale_requirements + m.today_sale_requirements = 0',
      `m.turnover_positive / ${avgReceivables}`, 'receivables_turnover_ratio'),
    ratio(`${totalAssets} = 0`, `m.loans / ${totalAssets}`, 'debt_to_assets_ratio'),
    ratio(`${totalAssets} = 0`, `m.current_assets / ${totalAssets}`, 'current_assets_to_total_assets'),
    ratio('m.interest_expenses = 0', 'm.ebidta / m.interest_expenses', 'debt_coverage_ratio'),
  ];
  return q.render(
    `WITH m AS (\n  SELECT ${measures.join(',\n    ')}\n  ${companyLines(k)}\n)\n`
    + `SELECT ${ratios.join(',\n  ')}\nFROM m`,
    { single: true, includeNulls: true },
  );
}
