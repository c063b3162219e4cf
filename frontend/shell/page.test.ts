// The page's own key and context-menu handling (the inline script of index.html).
import { beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const html = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../index.html'), 'utf8');

beforeAll(() => {
  const inline = /<script>([\s\S]*?)<\/script>/.exec(html)![1];
  new Function(inline)();
});

describe('index.html', () => {
  it('is the one page of every window', () => {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect(doc.documentElement.lang).toBe('en');
    expect(doc.documentElement.dataset.theme).toBe('default');
    expect(doc.title).toBe('Tabulexa - Accountant Assistant');
    expect(doc.querySelector('meta[name=viewport]')!.getAttribute('content')).toBe('width=device-width, initial-scale=1.0');
    expect([...doc.body.children].map((e) => `${e.tagName}#${e.id}`)).toEqual(['DIV#app', 'SCRIPT#']);
    expect(doc.getElementById('app')!.childNodes).toHaveLength(0);
    expect(doc.querySelectorAll('script:not([src])')).toHaveLength(1);
  });

  it.each([
    ['F5', {}, true],
    ['F5', { ctrlKey: true }, true],
    ['F5', { shiftKey: true }, true],
    ['r', { ctrlKey: true }, true],
    ['r', { metaKey: true }, true],
    ['R', { ctrlKey: true, shiftKey: true }, false],
    ['r', {}, false],
    ['F4', { ctrlKey: true }, false],
  ])('key %s %j is cancelled: %s', (key, modifiers, cancelled) => {
    const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true, ...modifiers });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(cancelled);
  });

  it('cancels every context menu request that reaches the document', () => {
    const event = new MouseEvent('contextmenu', { cancelable: true, bubbles: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});
