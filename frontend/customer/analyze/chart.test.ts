// Labels and options of the account analysis chart.
import { describe, expect, it } from 'vitest';
import { analyzeChartOptions, axisLabel, pointLabel } from './chart';

describe('analysis chart', () => {
  it.each([
    [1234.5, '1.234,5 €'],
    [-0.125, '-0,13 €'],
    [1000000, '1.000.000 €'],
    ['x', '0 €'],
  ])('labels the point %s as %s', (value, text) => {
    expect(pointLabel(value).replace(/\u00a0/g, ' ')).toBe(text);
  });

  it('labels the y axis as euro amounts with at most two decimals', () => {
    expect(axisLabel(1234.567).replace(/\u00a0/g, ' ')).toBe('1.234,57 €');
    expect(axisLabel(20).replace(/\u00a0/g, ' ')).toBe('20 €');
  });

  it('registers under analyze-chart in the chosen type with twelve months', () => {
    const options = analyzeChartOptions('bar', false);
    expect(options.chart).toMatchObject({ id: 'analyze-chart', type: 'bar', height: 550 });
    expect(options.xaxis?.categories).toHaveLength(12);
    expect(options.grid?.padding).toEqual({ top: 30, right: 60, bottom: 30, left: 60 });
  });
});
