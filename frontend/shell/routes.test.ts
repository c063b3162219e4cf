import { describe, expect, it } from 'vitest';
import { pendingViews } from './routes';

describe('pending customer page', () => {
  it.each([
    ['no area supplies it', {}, ['customer']],
    ['an area supplies it', { customer: async () => ({}) }, []],
    ['the areas supply other views only', { login: async () => ({}) }, ['customer']],
  ])('when %s', (_name, supplied, expected) => {
    expect(Object.keys(pendingViews(supplied as never))).toEqual(expected);
  });
});
