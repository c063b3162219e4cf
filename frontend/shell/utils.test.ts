import { describe, expect, it } from 'vitest';
import { ref } from 'vue';
import { fileToDataUrl, mergeClassNames, valueUpdater } from './utils';

describe('mergeClassNames', () => {
  it.each([
    [['px-2', 'px-4'], 'px-4'],
    [['p-2', false, undefined, '', ['text-sm', { hidden: false, flex: true }]], 'p-2 text-sm flex'],
    [['bg-primary text-white', 'bg-destructive'], 'text-white bg-destructive'],
  ])('%j gives "%s"', (inputs, expected) => {
    expect(mergeClassNames(...(inputs as Parameters<typeof mergeClassNames>))).toBe(expected);
  });
});

describe('valueUpdater', () => {
  it('applies a function to the current value, or sets a value', () => {
    const sorting = ref([{ id: 'name', desc: false }]);
    valueUpdater((old) => [...old, { id: 'date', desc: true }], sorting);
    expect(sorting.value).toEqual([{ id: 'name', desc: false }, { id: 'date', desc: true }]);
    valueUpdater([], sorting);
    expect(sorting.value).toEqual([]);
  });
});

describe('fileToDataUrl', () => {
  it('reads a binary object as a data address with its media type', async () => {
    const blob = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' });
    await expect(fileToDataUrl(blob)).resolves.toBe('data:image/png;base64,iVBORw==');
  });
});
