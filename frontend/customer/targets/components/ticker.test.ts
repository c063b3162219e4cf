import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import NumberTicker from './NumberTicker.vue';
import { easings, tickAt, tickerText } from './ticker';

describe('number ticker', () => {
  it.each([
    [0, 100, 0, 1000, 0],
    [0, 100, 500, 1000, 87.5],
    [0, 100, 1000, 1000, 100],
    [0, 100, 5000, 1000, 100],
    [40, 10, 500, 1000, 13.75],
    [7, 3, 10, 0, 3],
  ])('from %s to %s at %s of %s ms shows %s', (from, to, elapsed, duration, shown) => {
    expect(tickAt(from, to, elapsed, duration, easings.easeOutCubic)).toBeCloseTo(shown, 10);
  });

  it.each([
    [12, 2, '12,00'],
    [1234.567, 2, '1.234,57'],
    [-0.5, 0, '-1'],
    [3.14159, 3, '3,142'],
  ])('%s with %s decimals reads %s', (value, decimals, text) => {
    expect(tickerText(value, decimals)).toBe(text);
  });

  describe('on screen', () => {
    afterEach(() => { vi.unstubAllGlobals(); });

    it('waits until it is seen, then counts up to its value and on to a new one', async () => {
      let report: ((entries: { isIntersecting: boolean }[]) => void) | undefined;
      vi.stubGlobal('IntersectionObserver', class {
        constructor(callback: (entries: { isIntersecting: boolean }[]) => void) { report = callback; }
        observe() {}
        disconnect() {}
        unobserve() {}
      });
      const wrapper = mount(NumberTicker, { props: { value: 12, duration: 30 }, slots: { default: '%' } });
      await new Promise((r) => setTimeout(r, 60));
      expect(wrapper.text()).toBe('0,00 %');
      report!([{ isIntersecting: true }]);
      await vi.waitFor(() => expect(wrapper.text()).toBe('12,00 %'), { timeout: 2000 });
      await wrapper.setProps({ value: 20 });
      await vi.waitFor(() => expect(wrapper.text()).toBe('20,00 %'), { timeout: 2000 });
    });
  });
});
