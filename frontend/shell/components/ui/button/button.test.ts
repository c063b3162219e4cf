import { describe, expect, it } from 'vitest';
import { h } from 'vue';
import { mount } from '@vue/test-utils';
import { Button } from '.';

describe('Button', () => {
  it.each([
    [{}, ['bg-primary', 'h-9']],
    [{ variant: 'destructive', size: 'sm' }, ['bg-destructive', 'text-white', 'dark:bg-destructive/60', 'h-8']],
    [{ variant: 'outline', size: 'lg' }, ['border', 'bg-background', 'h-10']],
    [{ variant: 'ghost', size: 'icon' }, ['hover:bg-accent', 'size-9']],
    [{ variant: 'link' }, ['text-primary', 'hover:underline']],
    [{ variant: 'secondary' }, ['bg-secondary']],
  ])('%j draws a button with %j', (props, classes) => {
    const wrapper = mount(Button, { props, slots: { default: 'Αποθήκευση' } });
    expect(wrapper.element.tagName).toBe('BUTTON');
    expect(wrapper.text()).toBe('Αποθήκευση');
    expect(wrapper.classes()).toEqual(expect.arrayContaining(classes));
  });

  it('lets an extra class override its own of the same kind', () => {
    const wrapper = mount(Button, { props: { class: 'h-12 px-1' } });
    expect(wrapper.classes()).toEqual(expect.arrayContaining(['h-12', 'px-1']));
    expect(wrapper.classes()).not.toContain('h-9');
  });

  it('renders as another element, or as its child', () => {
    expect(mount(Button, { props: { as: 'a' } }).element.tagName).toBe('A');
    const child = mount(Button, { props: { asChild: true, variant: 'link' }, slots: { default: () => h('a', { href: '/x' }, 'x') } });
    expect(child.element.tagName).toBe('A');
    expect(child.classes()).toContain('text-primary');
  });
});
