import { describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { mount } from '@vue/test-utils';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { StepperItem, StepperTrigger } from 'reka-ui';
import { Stepper } from './ui/stepper';
import ColorModeSwitch from './theme/ColorModeSwitch.vue';

const frontendDir = join(__dirname, '../..');
const greek = /[\u0370-\u03FF\u1F00-\u1FFF]/;

// The English labels that the application's own description names word for word.
const QUOTED_ENGLISH = new Set([
  'Toggle Sidebar', 'More', 'Toggle information showing', 'Image', 'Select all', 'Select row', 'Open menu',
  'Go to first page', 'Go to previous page', 'Go to next page', 'Go to last page', 'internet',
  'Invalid Database Settings', 'user', 'Logo',
]);

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' || entry.name === 'dist' ? [] : sources(path);
    return /\.(vue|ts)$/.test(entry.name) && !/\.test\.ts$|testing\//.test(path) ? [path] : [];
  });
}

/** The literal screen-reader texts of a file: aria labels (quoted strings of bound ones too), alternative texts and hidden spans. */
function literalLabels(text: string): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(/(?<![:\w-])(?:aria-label|alt)="([^"]*)"/g)) found.push(m[1]!);
  for (const m of text.matchAll(/:(?:aria-label|alt)="([^"]*)"/g)) for (const s of m[1]!.matchAll(/'([^']*)'/g)) found.push(s[1]!);
  for (const m of text.matchAll(/'aria-label':\s*'([^']*)'/g)) found.push(m[1]!);
  for (const m of text.matchAll(/class="sr-only">([^<{]+)</g)) found.push(m[1]!.trim());
  return found.filter((label) => /[A-Za-z]/.test(label));
}

describe('screen-reader texts', () => {
  it('every literal label is Greek, or one that the description quotes in English', () => {
    const english = sources(frontendDir).flatMap((path) => literalLabels(readFileSync(path, 'utf8'))
      .filter((label) => !greek.test(label) && !QUOTED_ENGLISH.has(label))
      .map((label) => `${relative(frontendDir, path)}: ${label}`));
    expect(english).toEqual([]);
  });

  it('the colour-mode buttons are announced in Greek in both modes, keeping their tooltip', async () => {
    document.documentElement.className = '';
    const wrapper = mount(ColorModeSwitch, { global: { components: { Icon: defineComponent({ render: () => h('i') }) } } });
    const read = () => wrapper.findAll('button').map((b) => [b.attributes('aria-label'), b.attributes('title')]);
    const light = read();
    await wrapper.find('button').trigger('click');
    await nextTick();
    expect([light, read()]).toEqual([
      [['Εναλλαγή σε σκοτεινή εμφάνιση', 'Switch to dark mode'], ['Εναλλαγή σε σκοτεινή εμφάνιση', 'Switch to dark mode']],
      [['Εναλλαγή σε φωτεινή εμφάνιση', 'Switch to light mode'], ['Εναλλαγή σε φωτεινή εμφάνιση', 'Switch to light mode']],
    ]);
    wrapper.unmount();
  });

  it('a stepper announces its step in Greek at every change', async () => {
    const step = ref(1);
    const wrapper = mount(defineComponent({
      setup: () => () => h(Stepper, { modelValue: step.value, linear: false }, () => [1, 2, 3].map((n) =>
        h(StepperItem, { key: n, step: n }, () => h(StepperTrigger, () => `${n}`)))),
    }), { attachTo: document.body });
    const settle = async () => { await nextTick(); await new Promise((r) => setTimeout(r, 0)); };
    const status = () => [wrapper.element.getAttribute('aria-label'), wrapper.find('[role=status]').text()];
    await settle();
    const seen = [status()];
    for (const next of [2, 3, 1]) {
      step.value = next;
      await settle();
      seen.push(status());
    }
    expect(seen).toEqual([
      ['Πρόοδος', 'Βήμα 1 από 3'], ['Πρόοδος', 'Βήμα 2 από 3'], ['Πρόοδος', 'Βήμα 3 από 3'], ['Πρόοδος', 'Βήμα 1 από 3'],
    ]);
    wrapper.unmount();
  });
});
