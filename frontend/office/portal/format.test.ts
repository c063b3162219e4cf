import { describe, expect, it } from 'vitest';
import { foldText, fullDateTime, longGreekDate, matchesClient, relativeTime, requestCount } from './format';
import { canReach, pinComplete, pinValue, registrationSchema } from './wizard';

const plain = (text: string) => text.replace(/\u00a0|\u202f/g, ' ');

describe('times and counts', () => {
  const now = new Date('2025-06-15T12:00:00');
  const before = (minutes: number) => new Date(now.getTime() - minutes * 60_000).toISOString();

  it.each([
    [0, 'Πριν από λίγο'],
    [59, 'Πριν από λίγο'],
    [60, 'Πριν από 1 ώρα'],
    [120, 'Πριν από 2 ώρες'],
    [23 * 60 + 59, 'Πριν από 23 ώρες'],
    [24 * 60, 'Πριν από 1 μέρα'],
    [48 * 60, 'Πριν από 2 μέρες'],
    [7 * 24 * 60 - 1, 'Πριν από 6 μέρες'],
  ])('%i minutes ago reads %s', (minutes, text) => {
    expect(relativeTime(before(minutes), now)).toBe(text);
  });

  it('from seven days on gives the full date and time; nothing for a missing date', () => {
    const created = before(7 * 24 * 60);
    expect(relativeTime(created, now)).toBe(fullDateTime(created));
    expect(plain(fullDateTime('2025-06-08T09:05:00'))).toMatch(/^8 Ιουν 2025, 09:05/);
    expect([relativeTime(undefined, now), fullDateTime(1), longGreekDate(null)]).toEqual(['', '', '']);
  });

  it('writes the long date with weekday and month in words, without the time', () => {
    expect(longGreekDate('2025-06-15T22:10:00')).toBe('Κυριακή 15 Ιουνίου 2025');
  });

  it.each([[0, '0 αιτήματα'], [1, '1 αίτημα'], [2, '2 αιτήματα']])('%i requests read %s', (n, text) => {
    expect(requestCount(n)).toBe(text);
  });
});

describe('the wizard\'s company search', () => {
  const client = { CMPNAME: "Άλφα Ο'Νηλ Α.Ε.", EMAIL: 'alfa@example.gr' };
  it.each([
    ['αλφα', true],
    ['ΑΛΦΑ ο\'νηλ', true],
    ['ALFA@', true],
    ['', true],
    ['Βήτα', false],
  ])('%j finds the company: %s', (term, found) => {
    expect(matchesClient(client, term)).toBe(found);
  });

  it('folds accents and diaeresis', () => {
    expect(foldText('Ϊόνιο Ά')).toBe('ιονιο α');
  });
});

describe('the registration form', () => {
  it.each([
    [['1', '', '3', '4', '5'], ['1', '3', '4', '5'], false],
    [['0', '0', '0', '0', '0'], ['0', '0', '0', '0', '0'], true],
    [['', '', '', '', ''], [], false],
  ])('slots %j give the pin %j, complete: %s', (slots, pin, complete) => {
    expect(pinValue(slots)).toEqual(pin);
    expect(pinComplete(slots)).toBe(complete);
  });

  it.each([
    [{ name: 'Α', email: 'a@example.gr', pin: ['1', '2', '3', '4', '5'] }, []],
    [{ name: '', email: 'a@example.gr', pin: ['1', '2', '3', '4', '5'] }, ['name']],
    [{ name: 'Α', email: '', pin: ['1', '2', '3', '4', '5'] }, ['email']],
    [{ name: 'Α', email: 'όχι διεύθυνση', pin: ['1', '2', '3', '4', '5'] }, ['email']],
    [{ name: 'Α', email: 'a@example.gr', pin: ['1', '2', '3', '4'] }, ['pin']],
  ])('%j fails on %j', (values, fields) => {
    const result = registrationSchema.safeParse(values);
    expect(result.success ? [] : result.error.issues.map((i) => String(i.path[0]))).toEqual(fields);
    if (!result.success && fields[0] === 'name') expect(result.error.issues[0].message).toBe('Η επωνυμία είναι υποχρεωτική');
    if (!result.success && fields[0] === 'pin') expect(result.error.issues[0].message).toBe('Το PIN είναι υποχρεωτικό');
  });

  it.each([
    [2, 1, false, true, false],
    [2, 1, true, false, false],
    [2, 1, true, true, true],
    [3, 1, true, true, false],
    [1, 3, true, false, true],
    [2, 3, true, false, true],
    [3, 2, true, true, true],
  ] as const)('to step %i from %i (company %s, form valid %s): %s', (target, current, client, valid, allowed) => {
    expect(canReach(target, current, client, valid)).toBe(allowed);
  });
});
