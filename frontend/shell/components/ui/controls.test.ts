import { describe, expect, it } from 'vitest';
import { h } from 'vue';
import { mount } from '@vue/test-utils';
import { Alert, AlertDescription, AlertTitle } from './alert';
import { Badge } from './badge';
import { Button } from './button';
import { FormLabel, FORM_ITEM_KEY } from './form-label';
import { Separator } from './separator';
import { ref } from 'vue';

const classes = (el: Element) => el.className.split(/\s+/);

describe('variants', () => {
  it.each([
    [Button, undefined, ['bg-primary', 'text-primary-foreground', 'h-9']],
    [Button, { variant: 'destructive' }, ['bg-destructive', 'text-white', 'dark:bg-destructive/60']],
    [Button, { variant: 'outline' }, ['border', 'bg-background']],
    [Button, { variant: 'secondary' }, ['bg-secondary', 'text-secondary-foreground']],
    [Button, { variant: 'ghost' }, ['hover:bg-accent']],
    [Button, { variant: 'link' }, ['text-primary', 'hover:underline']],
    [Button, { size: 'sm' }, ['h-8']],
    [Button, { size: 'lg' }, ['h-10']],
    [Button, { size: 'icon' }, ['size-9']],
    [Badge, undefined, ['bg-primary', 'text-xs', 'font-medium', 'px-2', 'py-0.5']],
    [Badge, { variant: 'secondary' }, ['bg-secondary']],
    [Badge, { variant: 'destructive' }, ['bg-destructive', 'text-white', 'dark:bg-destructive/60', '[a&]:hover:bg-destructive/90']],
    [Badge, { variant: 'success' }, ['bg-success', 'text-success-foreground', 'dark:bg-success/60']],
    [Badge, { variant: 'outline' }, ['text-foreground']],
    [Badge, { variant: 'warning' }, ['bg-warning', 'text-white', 'dark:bg-warning/60']],
    [Badge, { variant: 'info' }, ['bg-info', 'text-info-foreground', 'dark:bg-info/60']],
    [Alert, undefined, ['bg-card', 'text-card-foreground', 'rounded-lg', 'border', 'px-4', 'py-3']],
    ...(['destructive', 'success', 'warning', 'info'] as const).map((v) => [Alert, { variant: v }, [`text-${v}`, 'bg-card', `*:data-[slot=alert-description]:text-${v}/90`]] as const),
    ...(['destructive', 'success', 'warning', 'info'] as const).map((v) => [Alert, { variant: `${v}-filled` }, [`text-${v}`, `bg-${v}/10`, `border-${v}`]] as const),
  ] as const)('%o %o', (component, props, expected) => {
    const el = mount(component as never, { props: props as never, slots: { default: 'x' } }).element as Element;
    expect(classes(el)).toEqual(expect.arrayContaining([...expected]));
  });

  it('a variant does not carry another variant\'s colour', () => {
    const el = mount(Badge, { props: { variant: 'success' } }).element as Element;
    expect(classes(el)).not.toContain('bg-primary');
  });

  it('an alert has a title and a description part', () => {
    const wrapper = mount(Alert, { props: { variant: 'info' }, slots: { default: () => [h(AlertTitle, () => 'Τίτλος'), h(AlertDescription, () => 'Περιγραφή')] } });
    expect(wrapper.attributes('role')).toBe('alert');
    expect(wrapper.find('[data-slot=alert-description]').text()).toBe('Περιγραφή');
  });
});

describe('FormLabel', () => {
  it.each([
    [{}, 'Όνομα'],
    [{ required: true }, 'Όνομα*'],
    [{ optional: true }, 'Όνομα(προαιρετικό)'],
    [{ required: true, optional: true }, 'Όνομα*(προαιρετικό)'],
  ])('%o shows "%s"', (props, text) => {
    const wrapper = mount(FormLabel, { props, slots: { default: 'Όνομα' } });
    expect(wrapper.text().replace(/\s+/g, '')).toBe(text);
    if ('required' in props) expect(wrapper.find('[data-slot=form-label-required]').classes()).toContain('text-destructive');
  });

  it('carries the error mark while its field has an error', async () => {
    const error = ref<string | undefined>();
    const wrapper = mount(FormLabel, { slots: { default: 'Email' }, global: { provide: { [FORM_ITEM_KEY as symbol]: { id: 'email-item', error } } } });
    expect([wrapper.attributes('data-error'), wrapper.attributes('for')]).toEqual(['false', 'email-item']);
    error.value = 'The email field is required.';
    await wrapper.vm.$nextTick();
    expect(wrapper.attributes('data-error')).toBe('true');
  });
});

describe('Separator', () => {
  it.each([
    [{}, ['h-px', 'w-full', 'bg-border'], undefined],
    [{ orientation: 'vertical' }, ['h-full', 'w-px'], undefined],
    [{ label: 'ή', labelClass: 'bg-card' }, ['h-px'], ['text-xs', 'text-muted-foreground', 'bg-card', 'px-2', 'py-1']],
  ])('%o', (props, lineClasses, labelClasses) => {
    const wrapper = mount(Separator, { props: props as never });
    expect(wrapper.classes()).toEqual(expect.arrayContaining(lineClasses));
    const label = wrapper.find('span');
    if (labelClasses) {
      expect(label.text()).toBe('ή');
      expect(label.classes()).toEqual(expect.arrayContaining(labelClasses));
    } else {
      expect(label.exists()).toBe(false);
    }
  });
});
