import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { Checkbox } from './checkbox';
import { Input } from './input';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './select';
import { Switch } from './switch';

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const mounted: VueWrapper[] = [];
function mountKit(render: () => unknown) {
  const wrapper = mount(defineComponent({ setup: () => render as never }), { attachTo: document.body, global: { components: { Icon } } });
  mounted.push(wrapper);
  return wrapper;
}
const settle = async () => { await flushPromises(); await nextTick(); await new Promise((r) => setTimeout(r, 0)); await flushPromises(); };
const inBody = (selector: string) => document.body.querySelector<HTMLElement>(selector);
const allInBody = (selector: string) => [...document.body.querySelectorAll<HTMLElement>(selector)];

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount();
  document.body.innerHTML = '';
});

describe('two-way values', () => {
  it.each([
    ['checkbox', Checkbox, false, true],
    ['switch', Switch, false, true],
  ] as const)('a %s click flips its model', async (_name, component, from, to) => {
    const value = ref<boolean>(from);
    const wrapper = mountKit(() => h(component as never, { modelValue: value.value, 'onUpdate:modelValue': (v: boolean) => { value.value = v; } }));
    await wrapper.find('button').trigger('click');
    await settle();
    expect(value.value).toBe(to);
    expect(wrapper.find('button').attributes('data-state')).toBe('checked');
  });

  it('an input writes what is typed to its model', async () => {
    const value = ref('');
    const wrapper = mountKit(() => h(Input, { modelValue: value.value, 'onUpdate:modelValue': (v: string | number) => { value.value = String(v); } }));
    await wrapper.find('input').setValue('Αθήνα');
    expect(value.value).toBe('Αθήνα');
  });
});

describe('select', () => {
  it('opens its list and picks an item', async () => {
    const value = ref<string>();
    const wrapper = mountKit(() => h(Select, { modelValue: value.value, 'onUpdate:modelValue': (v: unknown) => { value.value = v as string; } }, () => [
      h(SelectTrigger, () => h(SelectValue, { placeholder: 'Επιλογή' })),
      h(SelectContent, () => [h(SelectItem, { value: 'a' }, () => 'Άλφα'), h(SelectItem, { value: 'b' }, () => 'Βήτα')]),
    ]));
    expect(wrapper.text()).toContain('Επιλογή');
    const trigger = wrapper.find('button');
    await trigger.trigger('pointerdown', { button: 0, pointerType: 'mouse' });
    await trigger.trigger('pointerup', { button: 0, pointerType: 'mouse' });
    await settle();
    const items = allInBody('[data-slot=select-item]');
    expect(items.map((i) => i.textContent?.trim())).toEqual(['Άλφα', 'Βήτα']);
    items[1].dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerType: 'mouse' }));
    await settle();
    expect(value.value).toBe('b');
    expect(wrapper.text()).toContain('Βήτα');
  });
});
