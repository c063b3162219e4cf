import { describe, expect, it } from 'vitest';
import type { Target } from '@/data/targets';
import {
  achievement, countOf, metricOf, offeredMetrics, relationalCurrentText, relationalGoalText, targetsShown, thresholdProgress,
} from './metrics';

const target = (id: number, type: string, name: string, achieved?: boolean): Target => ({
  id, CMPCODE: 1, name, type, field: '', value: 0, is_smaller: false, notifications: [],
  ...(achieved === undefined ? {} : { currently_achieved: achieved }),
});

describe('metric tables', () => {
  it.each([
    [true, 3, 12],
    [true, 2, 4],
    [false, 3, 4],
    [true, '3', 12],
  ])('with the permission %s and books %s the thresholded tab offers %i metrics', (can, books, count) => {
    expect(offeredMetrics('thresholded', can, books)).toHaveLength(count);
    expect(offeredMetrics('relational', can, books).map((m) => m.valueField))
      .toEqual(['yoy_turnover', 'yoy_buy', 'yoy_expenses', 'yoy_results']);
  });

  it.each([
    ['relational', 'Κύκλος εργασιών', 'yoy_turnover'],
    ['thresholded', 'Κύκλος εργασιών', 'current_year_turnover'],
    ['thresholded', 'Έξοδα', 'current_year_expenses'],
    ['thresholded', '% Μικτού Κέρδους', 'gross_profit_percent'],
    ['relational', 'Ταμείο', undefined],
    ['other', 'Έξοδα', undefined],
  ])('a %s target named %s follows %s', (type, title, field) => {
    expect(metricOf(type, title)?.valueField).toBe(field);
  });
});

describe('card figures', () => {
  it.each([
    [0.12, '12.00'],
    [-0.0049, '-0.49'],
    [1.5, '150.00'],
  ])('a relational current value of %s shows %s', (value, text) => {
    expect(relationalCurrentText(value)).toBe(text);
  });

  it.each([
    [0, '0'],
    [-0.15, '-15'],
    [0.07, '7'],
    [0.12345, '12.35'],
    [-0.00001, '0'],
  ])('a relational goal of %s shows %s', (value, text) => {
    expect(relationalGoalText(value)).toBe(text);
  });

  it.each<[string, number | null, number | null, boolean, number]>([
    ['goal 0, at least', -50, 0, false, 100],
    ['goal 0, at most', 50, 0, true, 100],
    ['at least, reached', 1200, 1000, false, 100],
    ['at least, half way', 500, 1000, false, 50],
    ['at least, below zero', -100, 1000, false, 0],
    ['at least, negative goal missed', -2000, -1000, false, 50],
    ['at most, kept', 400, 1000, true, 100],
    ['at most, twice over', 2000, 1000, true, 50],
    ['at most, negative goal missed', -500, -1000, true, 50],
    ['at most, negative goal, positive value', 10, -1000, true, 0],
    ['no current value', null, 1000, false, 0],
  ])('%s (current %s, goal %s, at most %s): the bar is at %s', (_, current, goal, isSmaller, percent) => {
    expect(thresholdProgress(current, goal, isSmaller)).toBe(percent);
  });
});

describe('achievement and counts', () => {
  const list = [
    target(1, 'relational', 'Έξοδα', true),
    target(2, 'relational', 'Έξοδα'),
    target(3, 'relational', 'Αγορές', false),
    target(4, 'thresholded', 'Έξοδα', true),
    target(5, 'thresholded', 'Ταμείο', true),
  ];

  it('counts a type, a metric of a type, and the achieved share; unset achievement is not achieved', () => {
    expect(achievement(list, 'relational')).toMatchObject({ achieved: 1, total: 3 });
    expect(achievement(list, 'relational').percent).toBeCloseTo(33.33, 2);
    expect(achievement(list, 'thresholded')).toEqual({ achieved: 2, total: 2, percent: 100 });
    expect(achievement([], 'thresholded')).toEqual({ achieved: 0, total: 0, percent: 0 });
    expect(countOf(list, 'relational')).toBe(3);
    expect(countOf(list, 'relational', 'Έξοδα')).toBe(2);
    expect(countOf(list, 'thresholded', 'Έξοδα')).toBe(1);
    expect(targetsShown(list, 'thresholded', 'Έξοδα').map((t) => t.id)).toEqual([4]);
    expect(targetsShown(list, 'relational', 'Έξοδα')).toEqual([list[0], list[1]]);
  });
});
