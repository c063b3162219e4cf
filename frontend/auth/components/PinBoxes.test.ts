import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { defineComponent, h, ref } from 'vue';
import PinBoxes from './PinBoxes.vue';
import { pinDigits } from '../forms/rules';

function mountBoxes(start: string[] = []) {
  const boxes = ref<string[]>(start);
  const Host = defineComponent(() => () => h(PinBoxes, {
    modelValue: boxes.value, length: 5, 'onUpdate:modelValue': (v: string[]) => { boxes.value = v; },
  }));
  const wrapper = mount(Host, { attachTo: document.body });
  const box = (i: number) => wrapper.find(`[data-pin-box="${i}"]`);
  return { wrapper, boxes, box };
}

async function typeInto(el: ReturnType<ReturnType<typeof mountBoxes>['box']>, text: string) {
  (el.element as HTMLInputElement).value = text;
  await el.trigger('input');
}

describe('PIN boxes', () => {
  it('a typed digit fills its box and moves on; other characters are ignored', async () => {
    const { boxes, box, wrapper } = mountBoxes();
    await typeInto(box(0), '4');
    await typeInto(box(1), 'a');
    await typeInto(box(1), '0');
    expect(boxes.value).toEqual(['4', '0', '', '', '']);
    await wrapper.vm.$nextTick();
    expect(document.activeElement).toBe(box(2).element);
    expect(box(3).attributes('placeholder')).toBe('○');
    expect(box(3).attributes('autocomplete')).toBe('one-time-code');
  });

  it.each([
    ['7', ['1', '7', '3', '', '']],
    ['a', ['1', '2', '3']],
    ['9 8', ['1', '9', '8', '', '']],
  ])('text typed into a filled box (%j) is taken before the box changes: digits replace, others change nothing', async (data, expected) => {
    const { boxes, box } = mountBoxes(['1', '2', '3']);
    const event = new InputEvent('beforeinput', { inputType: 'insertText', data, bubbles: true, cancelable: true });
    box(1).element.dispatchEvent(event);
    await Promise.resolve();
    expect([boxes.value, event.defaultPrevented]).toEqual([expected, true]);
    expect((box(1).element as HTMLInputElement).value).toBe(expected[1]);
  });

  it.each([
    ['12345', 0, ['1', '2', '3', '4', '5']],
    ['0 7-0 1', 1, ['', '0', '7', '0', '1']],
    ['9876543', 2, ['', '', '9', '8', '7']],
  ])('pasting %j at box %i fills successive boxes', async (text, at, expected) => {
    const { boxes, box } = mountBoxes();
    const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
    box(at).element.dispatchEvent(event);
    await Promise.resolve();
    expect(boxes.value).toEqual(expected);
  });

  it('Backspace clears the box, or in an empty box the one before; a gap makes the PIN incomplete', async () => {
    const { boxes, box } = mountBoxes(['1', '2', '3', '4', '5']);
    await box(2).trigger('keydown', { key: 'Backspace' });
    expect(boxes.value).toEqual(['1', '2', '', '4', '5']);
    expect(pinDigits(boxes.value)).toEqual(['1', '2', '4', '5']);
    await box(2).trigger('keydown', { key: 'Backspace' });
    expect(boxes.value).toEqual(['1', '', '', '4', '5']);
  });
});
