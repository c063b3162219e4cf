// The page's script takes over the first screen index.html drew: in one task, what was typed there
// and the focus move to the page's own elements, the drawing goes, and the held clicks are made.
import { nextTick } from 'vue';
import type { HeldClicks } from './hold';

/** The element `path` leads to from `root`, each step an index among element children. */
export function atPath(root: Element, path: number[]): Element | null {
  let node: Element | null = root;
  for (const index of path) node = node?.children[index] ?? null;
  return node;
}

function pathTo(root: Element, node: Element): number[] {
  const path: number[] = [];
  for (let at = node; at !== root && at.parentElement; at = at.parentElement)
    path.unshift(Array.prototype.indexOf.call(at.parentElement.children, at));
  return path;
}

type Field = HTMLInputElement | HTMLTextAreaElement;

function counterpart(screen: Element, page: Element, field: Field): Field | null {
  const other = atPath(page, pathTo(screen, field));
  return other instanceof field.constructor && (other as Field).name === field.name && (other as Field).type === field.type
    ? (other as Field)
    : null;
}

const pageName = (root: Element) => root.querySelector('[data-page]')?.getAttribute('data-page') ?? null;

/**
 * Replaces `screen` by the page drawn in `page`. When the page is the one the screen shows, the
 * text typed into the screen's fields is given to the page's fields (as input, so the page's
 * form sees it), the focus and the caret follow, and the held clicks are made there.
 */
export function takeOverFirstScreen(screen: HTMLElement, page: HTMLElement, held?: HeldClicks): void {
  const same = pageName(screen) !== null && pageName(screen) === pageName(page);
  const focused = screen.ownerDocument.activeElement;
  let focus: Field | null = null;
  if (same) {
    for (const field of screen.querySelectorAll<Field>('input, textarea')) {
      const other = counterpart(screen, page, field);
      if (!other) continue;
      if (field === focused) focus = other;
      if (field.value === other.value) continue;
      other.value = field.value;
      other.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }
  const caret = focus && focused instanceof HTMLInputElement ? [focused.selectionStart, focused.selectionEnd] : null;
  screen.remove();
  if (!same) return;
  if (focus) {
    focus.focus();
    if (caret && caret[0] !== null && caret[1] !== null) {
      try {
        focus.setSelectionRange(caret[0], caret[1]);
      } catch {
        // a field without a caret (an e-mail or number input)
      }
    }
  }
  for (const path of held?.clicks ?? []) {
    const target = atPath(page, path);
    if (target instanceof HTMLElement) target.click();
  }
}

/** Takes the first screen over once `drawn` settles and the page has drawn what it brought. */
export function takeOverWhenDrawn(screen: HTMLElement, page: HTMLElement, drawn: Promise<unknown>): Promise<void> {
  return drawn
    .catch(() => undefined)
    .then(() => nextTick())
    .then(() => takeOverFirstScreen(screen, page, window.__TABULEXA_FIRST_SCREEN__));
}
