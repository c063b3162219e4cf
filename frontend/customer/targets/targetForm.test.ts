import { describe, expect, it, vi } from 'vitest';
import { CalendarDate } from '@internationalized/date';
import type { Target } from '@/data/targets';
import { offeredMetrics, relationalMetrics, thresholdedMetrics } from './metrics';
import {
  acceptedTitles, clampGoal, creationValues, dateLimits, editingValues, goalLimits, saveCreation, saveEdit, targetFormSchema,
  type SaveContext, type TargetOperations,
} from './targetForm';

/** Records every store call in order; `failing` names calls that reject. */
function recorder(failing: string[] = []) {
  const calls: [string, ...unknown[]][] = [];
  const op = (name: string) => async (...args: unknown[]) => {
    calls.push([name, ...args]);
    if (failing.includes(name)) throw new Error(`${name} failed`);
  };
  const store: TargetOperations = {
    createTarget: op('createTarget'),
    updateTarget: op('updateTarget'),
    createTargetNotification: op('createTargetNotification'),
    updateTargetNotification: op('updateTargetNotification'),
    deleteTargetNotification: op('deleteTargetNotification'),
  };
  return { store, calls };
}

const relational: SaveContext = { type: 'relational', CMPCODE: 7, customerName: 'Ήτα' };
const thresholded: SaveContext = { type: 'thresholded', CMPCODE: 7, customerName: 'Ήτα' };

const notification = (id: number, isAchieve: boolean, day: string) => ({
  id, target_id: 40, title: 'παλιός τίτλος', message: 'παλιό μήνυμα', is_achieve: isAchieve, is_active: true, notify_from: day,
});

const stored = (notifications: ReturnType<typeof notification>[]): Target => ({
  id: 40, CMPCODE: 7, name: 'Έξοδα', type: 'thresholded', field: 'current_year_expenses', value: '5000.00', is_smaller: true, notifications,
});

describe('form rules', () => {
  const schema = targetFormSchema(acceptedTitles('thresholded', offeredMetrics('thresholded', false, 3)));

  it.each([
    [{ name: 'Έξοδα', value: 0 }, true],
    [{ name: 'Έξοδα', value: -3, is_smaller: true, achievedDate: '2026-12-20' }, true],
    [{ name: 'Ταμείο', value: 1 }, false],
    [{ name: 'Έξοδα', value: undefined }, false],
    [{ value: 1 }, false],
  ])('%j passes: %s', (values, ok) => {
    expect(schema.safeParse(values).success).toBe(ok);
  });

  it('the titles are those offered at start that the tab knows', () => {
    const all = offeredMetrics('thresholded', true, 3);
    expect(acceptedTitles('thresholded', all)).toHaveLength(12);
    expect(acceptedTitles('relational', all)).toEqual(relationalMetrics.map((m) => m.title));
    expect(acceptedTitles('thresholded', thresholdedMetrics)).toEqual(thresholdedMetrics.map((m) => m.title));
  });

  it.each([
    ['relational', 'Έξοδα', 20, 10],
    ['relational', 'Έξοδα', -0.1234, -0.1234],
    ['relational', 'Έξοδα', 0.125, 0.125],
    ['relational', 'Έξοδα', 0.123456, 0.1235],
    ['thresholded', 'Ταμείο', -20_000_000, -10_000_000],
    ['thresholded', 'Ταμείο', 1234.6, 1234.6],
    ['thresholded', 'Ταμείο', 1234.567, 1234.57],
    ['thresholded', '% Μικτού Κέρδους', 0.333, 0.333],
  ] as const)('a %s goal on %s typed as %s becomes %s', (type, title, typed, kept) => {
    const metric = [...relationalMetrics, ...offeredMetrics('thresholded', true, 3)].find((m) => m.title === title
      && (type === 'relational') === relationalMetrics.includes(m));
    expect(clampGoal(typed, goalLimits(type, metric))).toBe(kept);
  });

  it('start days run from today to the end of next year', () => {
    const { min, max } = dateLimits(new CalendarDate(2026, 12, 16));
    expect([min.toString(), max.toString()]).toEqual(['2026-12-16', '2027-12-31']);
  });

  it('a creation form starts on the selected metric, or on the tab\'s first when the tab lacks it', () => {
    expect(creationValues('Έξοδα', relationalMetrics)).toEqual({
      name: 'Έξοδα', value: 0, is_smaller: false, achievedDate: undefined, notAchievedDate: undefined,
    });
    expect(creationValues('Ταμείο', relationalMetrics).name).toBe('Κύκλος εργασιών');
  });
});

describe('creation', () => {
  it.each([
    ['no start day', {}, []],
    ['only the non-achieve day', { notAchievedDate: '2027-02-01' }, [[false, '2027-02-01']]],
    ['both days, achieve first', { notAchievedDate: '2027-02-01', achievedDate: '2027-01-01' }, [[true, '2027-01-01'], [false, '2027-02-01']]],
  ])('with %s sends the target and its notifications', async (_, dates, expected) => {
    const { store, calls } = recorder();
    await saveCreation(store, relational, { name: 'Αγορές', value: -0.1, is_smaller: true, ...dates });
    expect(calls).toHaveLength(1);
    const [name, target, list] = calls[0] as [string, unknown, { is_achieve: boolean; notify_from: string; is_active: boolean; title: string; message: string }[]];
    expect(name).toBe('createTarget');
    expect(target).toEqual({ CMPCODE: 7, name: 'Αγορές', type: 'relational', field: 'yoy_buy', value: -0.1, is_smaller: false });
    expect(list.map((n) => [n.is_achieve, n.notify_from])).toEqual(expected);
    for (const n of list) {
      expect(n.is_active).toBe(true);
      expect(n.title).toContain('συσχετιζόμενου στόχου Αγορές για τον πελάτη Ήτα');
      expect(n.message).toContain('<strong>μείωση</strong>');
    }
  });

  it('a thresholded target keeps its test and its metric\'s field', async () => {
    const { store, calls } = recorder();
    await saveCreation(store, thresholded, { name: '% Μικτού Κέρδους', value: 0.3, is_smaller: true });
    expect(calls[0][1]).toMatchObject({ type: 'thresholded', field: 'gross_profit_percent', value: 0.3, is_smaller: true });
  });
});

describe('editing', () => {
  const both = () => stored([notification(1, true, '2026-12-20'), notification(2, false, '2026-12-21')]);

  it.each([
    ['nothing changed', both(), {}, []],
    ['only the achieve day', both(), { achievedDate: '2027-01-05' },
      [['updateTargetNotification', { id: 1, target_id: 40, notify_from: '2027-01-05' }]]],
    ['the non-achieve day cleared', both(), { notAchievedDate: undefined },
      [['deleteTargetNotification', { id: 2, target_id: 40 }]]],
    ['the goal', both(), { value: 6000 },
      [['updateTarget', { id: 40, field: 'current_year_expenses', name: 'Έξοδα', value: 6000, is_smaller: true }]]],
    ['the metric and the test', both(), { name: 'Αγορές', is_smaller: false },
      [['updateTarget', { id: 40, field: 'current_year_buy', name: 'Αγορές', value: 5000, is_smaller: false }]]],
  ])('%s sends what changed', async (_, target, change, expected) => {
    const { store, calls } = recorder();
    const initial = editingValues(target);
    await saveEdit(store, thresholded, target, initial, { ...initial, ...change });
    expect(calls).toEqual(expected);
  });

  it('a day set where the target has no notification of that kind creates one from the current values', async () => {
    const target = stored([notification(2, false, '2026-12-21')]);
    const { store, calls } = recorder();
    const initial = editingValues(target);
    expect(initial.achievedDate).toBeUndefined();
    await saveEdit(store, thresholded, target, initial, { ...initial, value: 7000, achievedDate: '2027-03-01' });
    expect(calls.map((c) => c[0])).toEqual(['updateTarget', 'createTargetNotification']);
    const [, id, created] = calls[1] as [string, number, { is_achieve: boolean; notify_from: string; message: string }];
    expect(id).toBe(40);
    expect(created).toMatchObject({ is_achieve: true, is_active: true, notify_from: '2027-03-01' });
    expect(created.message).toContain('μικρότερη ή ίση <strong>7.000\u00a0€ έχει επιτευχθεί</strong>');
  });

  it('a day picked and picked again counts as unchanged, on a target with or without that notification', async () => {
    for (const target of [both(), stored([])]) {
      const { store, calls } = recorder();
      const initial = editingValues(target);
      await saveEdit(store, thresholded, target, initial, { ...initial, achievedDate: initial.achievedDate });
      expect(calls).toEqual([]);
    }
  });

  it('a failing call leaves the following ones to run', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { store, calls } = recorder(['updateTarget', 'updateTargetNotification']);
    const target = both();
    const initial = editingValues(target);
    await saveEdit(store, thresholded, target, initial, { ...initial, value: 1, achievedDate: '2027-01-05', notAchievedDate: undefined });
    expect(calls.map((c) => c[0])).toEqual(['updateTarget', 'updateTargetNotification', 'deleteTargetNotification']);
    expect(logged).toHaveBeenCalledTimes(2);
    logged.mockRestore();
  });

  it('reads a stored goal given as text and a day given with a time', () => {
    const target = stored([notification(1, true, '2026-12-20T00:00:00.000000Z')]);
    expect(editingValues(target)).toEqual({
      name: 'Έξοδα', value: 5000, is_smaller: true, achievedDate: '2026-12-20', notAchievedDate: undefined,
    });
  });
});
