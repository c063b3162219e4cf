// @vitest-environment node
// Figures and texts of the overview cards, VAT card and top lists.
import { describe, expect, it } from 'vitest';
import type { CustomerData, Row } from '@/data/customerStore';
import {
  advancedCards, basicCards, currencyCentsText, currencyText, downloadName, initialVatIndex, percentText,
  showsAdvanced, topRows, vatState,
} from './overview';

// Intl writes a no-break space before the euro sign.
const plain = (text: string) => text.replace(/\u00a0|\u202f/g, ' ');

function data(now: Row, before: Row): CustomerData {
  return {
    cards: [{ period: 'current_year', ...now }, { period: 'last_year', ...before }],
    fpa: [], ebidta: [[], []], incomeExpenses: [], topOfeiles: [], topUpoxreoseis: [],
  };
}

const nulls = {
  income: null, expenses: null, turnover: null, total_payroll: null, third_party_payments: null, fpa: null,
  apografi_enarksis_ilikon_suskeuasias: null, apografi_liksis_ilikon_suskeuasias: null, ilika_suskeuasias: null, tameio: null,
};

describe('number texts', () => {
  it.each([
    [currencyText, 1000, '1.000 €'],
    [currencyText, 1234.5, '1.234,5 €'],
    [currencyText, -25.129, '-25,13 €'],
    [currencyText, null, '0 €'],
    [currencyText, '806.45', '806,45 €'],
    [currencyCentsText, 1000, '1.000,00 €'],
    [currencyCentsText, undefined, '0,00 €'],
    [percentText, 0.1234, '12,34%'],
    [percentText, -0.25, '-25%'],
  ] as const)('%o of %o reads %s', (format, value, text) => {
    expect(plain((format as (v: unknown) => string)(value))).toBe(text);
  });
});

describe('basic cards', () => {
  const view = (now: Row, before: Row, singleEntry = false) => basicCards(data(now, before), singleEntry)
    .map((c) => ({ id: c.id, value: plain(c.value), growth: c.growth.text, up: c.growth.up }));

  it.each([
    ['income rises from nothing', { income: 1000 }, { income: 0 }, 'card-0', '1.000 €', '100%', true],
    ['income up by half', { income: 1500 }, { income: 1000 }, 'card-0', '1.500 €', '50%', true],
    ['income down by a quarter', { income: 1500 }, { income: 2000 }, 'card-0', '1.500 €', '-25%', false],
    ['expenses unchanged', { expenses: 300 }, { expenses: 300 }, 'card-1', '300 €', '0%', false],
    ['profit against a year that broke even', { income: 900, expenses: 400 }, { income: 700, expenses: 700 }, 'card-2', '500 €', '100%', true],
    ['profit against an empty year', { income: 0, expenses: 100 }, { income: 0, expenses: 0 }, 'card-2', '-100 €', '100%', true],
    ['a loss that shrank keeps the sign of the division', { income: 50, expenses: 100 }, { income: 0, expenses: 100 }, 'card-2', '-50 €', '-50%', true],
    ['VAT turned from credit to payable', { fpa: 200 }, { fpa: -100 }, 'card-3', '200 €', '-300%', true],
  ])('%s', (_, now, before, id, value, growthText, up) => {
    const card = view({ ...nulls, ...now }, { ...nulls, ...before }).find((c) => c.id === id);
    expect(card).toEqual({ id, value, growth: growthText, up });
  });

  it('a period without journal lines reads 0 € with the fallback growth', () => {
    expect(view(nulls, nulls)).toEqual(['card-0', 'card-1', 'card-2', 'card-3'].map((id) => ({ id, value: '0 €', growth: '100%', up: true })));
  });

  it('single-entry books have no VAT card among the basic ones', () => {
    expect(view(nulls, nulls, true).map((c) => c.id)).toEqual(['card-0', 'card-1', 'card-2']);
  });

  it('titles and icons follow the card order', () => {
    expect(basicCards(data(nulls, nulls), false).map((c) => [c.title, c.icon])).toEqual([
      ['Έσοδα', 'iconoir:receive-euros'], ['Έξοδα', 'iconoir:send-euros'], ['Κέρδη', 'lucide:scale'], ['ΦΠΑ', 'hugeicons:taxes'],
    ]);
  });
});

describe('advanced cards', () => {
  const card = (index: number, now: Row, before: Row) => {
    const c = advancedCards(data({ ...nulls, ...now }, { ...nulls, ...before }))[index]!;
    return [plain(c.value), c.growth.text, c.growth.up];
  };

  it.each([
    // g = (turnover - (payroll + opening stock + packaging - closing stock)) / turnover
    ['gross share with the packaging terms', { turnover: 1000, total_payroll: 200, apografi_enarksis_ilikon_suskeuasias: 100, ilika_suskeuasias: 100, apografi_liksis_ilikon_suskeuasias: 50 },
      { turnover: 1000, total_payroll: 500 }, ['65%', '30%', true]],
    ['gross share fell', { turnover: 1000, total_payroll: 600 }, { turnover: 2000, total_payroll: 1000 }, ['40%', '-20%', false]],
    ['gross share grew by an eighth', { turnover: 1000, total_payroll: 100 }, { turnover: 1000, total_payroll: 200 }, ['90%', '12,5%', true]],
    ['no turnover this period', { turnover: 0 }, { turnover: 500 }, ['0%', '0%', false]],
    ['no turnover a year earlier', { turnover: 500 }, { turnover: null }, ['100%', '0%', false]],
    ['earlier share 0 with turnover both years', { turnover: 400, total_payroll: 100 }, { turnover: 400, total_payroll: 400 }, ['75%', '0%', true]],
  ])('%s', (_, now, before, expected) => {
    expect(card(0, now, before)).toEqual(expected);
  });

  it.each([
    ['cash from nothing', 1, { tameio: 500 }, { tameio: 0 }, ['500 €', '0%', true]],
    ['cash halved', 1, { tameio: 250.5 }, { tameio: 501 }, ['250,5 €', '-50%', false]],
    ['payroll in cents', 2, { total_payroll: 1200 }, { total_payroll: 1000 }, ['1.200,00 €', '20%', true]],
    ['third-party payments in cents', 3, { third_party_payments: 99.5 }, { third_party_payments: null }, ['99,50 €', '0%', true]],
  ])('%s', (_, index, now, before, expected) => {
    expect(card(index, now, before)).toEqual(expected);
  });

  it.each([
    [true, 3, true], [true, 2, false], [false, 3, false], [true, null, true],
  ])('allowed all book types %s, books %s: advanced section %s', (allowed, catg, shown) => {
    expect(showsAdvanced(allowed, { CMPCODE: 1, CMPCATG: catg })).toBe(shown);
  });
});

describe('VAT card', () => {
  const rows = (current: number | null) => ['1ο Τρίμηνο', '2ο Τρίμηνο', '3ο Τρίμηνο', '4ο Τρίμηνο']
    .map((monthName, i) => ({ month: i + 1, monthName, fpa: 0, isCurrent: (i === current ? 1 : 0) as 0 | 1 }));

  it.each([
    ['the current period', rows(2), 2],
    ['the first row when none is current', rows(null), 0],
    ['nothing without rows', [], -1],
  ])('selects %s', (_, list, index) => {
    expect(initialVatIndex(list)).toBe(index);
  });

  it.each([
    [0, 'Μηδενικό', 'plain'], [null, 'Μηδενικό', 'plain'], [12.5, 'Χρεωστικό', 'destructive'], [-0.01, 'Πιστωτικό', 'success'],
  ])('a balance of %s is %s', (fpa, word, tone) => {
    expect(vatState(fpa)).toEqual({ word, tone });
  });
});

describe('top lists and download names', () => {
  it('drops rows without a balance and keeps the order', () => {
    expect(topRows([
      { title: 'Πελάτης Τέσσερα', amount: 999 }, { title: 'Μηδέν', amount: 0 }, { amount: 12.5 }, { title: 'Αρνητικό', amount: -40 },
    ]).map((r) => [r.title, plain(r.amount)])).toEqual([['Πελάτης Τέσσερα', '999 €'], ['', '12,5 €'], ['Αρνητικό', '-40 €']]);
  });

  it('five rows without balances leave the list empty', () => {
    expect(topRows(Array.from({ length: 5 }, (_, i) => ({ title: `Π${i}`, amount: 0 })))).toEqual([]);
  });

  it('names downloads after the element and the customer', () => {
    expect(downloadName('Έσοδα', { CMPCODE: 1, CMPNAME: "Άλφα Ο'Νηλ Α.Ε." })).toBe("Έσοδα-Άλφα Ο'Νηλ Α.Ε.");
    expect(downloadName('ΦΠΑ', { CMPCODE: 3, CMPNAME: null })).toBe('ΦΠΑ-');
  });
});
