// The goal field as the target form draws it (el-GR, the metric's format and limits), typed key by key.
import { describe, expect, it } from 'vitest';
import { defineComponent, h, ref } from 'vue';
import { mount } from '@vue/test-utils';
import { NumberField, NumberFieldContent, NumberFieldInput } from '@/shell/components/ui/number-field';
import { metricOf } from './metrics';
import { goalLimits } from './targetForm';
import type { TargetType } from '@/data/targets';

/** Types `keys` into an empty goal field, as a keyboard does, and leaves it; gives the goal kept and the text shown. */
async function typeGoal(type: TargetType, title: string, keys: string): Promise<[number | undefined, string]> {
  const limits = goalLimits(type, metricOf(type, title));
  const goal = ref<number | undefined>(undefined);
  const wrapper = mount(defineComponent({
    setup: () => () => h(NumberField, {
      locale: 'el-GR', min: limits.min, max: limits.max, step: limits.step, stepSnapping: false, formatOptions: limits.formatOptions,
      modelValue: goal.value, 'onUpdate:modelValue': (v: number | undefined) => { goal.value = v; },
    }, () => h(NumberFieldContent, () => h(NumberFieldInput))),
  }), { attachTo: document.body });
  const input = wrapper.find('input').element as HTMLInputElement;
  input.focus();
  for (const key of keys) {
    const down = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    input.dispatchEvent(down);
    if (down.defaultPrevented) continue;
    const before = new InputEvent('beforeinput', { data: key, inputType: 'insertText', bubbles: true, cancelable: true });
    input.dispatchEvent(before);
    if (before.defaultPrevented) continue;
    input.value += key;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }
  input.dispatchEvent(new FocusEvent('blur'));
  await wrapper.vm.$nextTick();
  await new Promise((resolve) => setTimeout(resolve, 20));
  const shown = input.value.replace(/\u00a0|\u202f/g, ' ');
  wrapper.unmount();
  return [goal.value, shown];
}

describe('the goal field reads what is typed in el-GR', () => {
  it.each([
    ['relational', 'Έξοδα', '12,5', 0.125, '12,5%'],
    ['relational', 'Έξοδα', '12.5', 0.125, '12,5%'],
    ['relational', 'Έξοδα', '-7,25', -0.0725, '-7,25%'],
    ['relational', 'Έξοδα', '2000', 10, '1.000%'],
    ['thresholded', '% Μικτού Κέρδους', '30,5', 0.305, '30,5%'],
    ['thresholded', 'Ταμείο', '12,5', 12.5, '12,50 €'],
    ['thresholded', 'Ταμείο', '1234.56', 1234.56, '1.234,56 €'],
    ['thresholded', 'Ταμείο', '1500', 1500, '1.500,00 €'],
  ] as const)('a %s goal on %s typed as "%s" is %s, shown "%s"', async (type, title, keys, kept, shown) => {
    expect(await typeGoal(type, title, keys)).toEqual([kept, shown]);
  });
});
