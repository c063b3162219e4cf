import { describe, expect, it } from 'vitest';
import { pendingViews } from './routes';

describe('pending customer page', () => {
  it.each([
    ['no area supplies it', {}, ['customer']],
    ['another area supplies it', { '../customer/routes.ts': { views: { customer: async () => ({}) } } }, []],
    ['an area supplies other views only', { '../auth/routes.ts': { views: { login: async () => ({}) } } }, ['customer']],
  ])('when %s', (_name, areas, expected) => {
    expect(Object.keys(pendingViews(areas as never))).toEqual(expected);
  });
});
