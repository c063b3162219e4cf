// Greek month names as headings: the calendar kit formats a month alone, which Greek writes in the
// genitive ("Δεκεμβρίου"); a heading takes the nominative ("Δεκέμβριος").

const NAMES: [genitive: string, nominative: string][] = Array.from({ length: 12 }, (_, month) => {
  const date = new Date(2026, month, 15);
  const genitive = new Intl.DateTimeFormat('el-GR', { month: 'long' }).format(date);
  const nominative = new Intl.DateTimeFormat('el-GR', { month: 'long', year: 'numeric' })
    .formatToParts(date).find((p) => p.type === 'month')?.value ?? genitive;
  return [genitive, nominative];
});

/** The text with every Greek month name in the genitive written in the nominative. */
export function nominativeMonths(text: string): string {
  return text.split(' ').map((word) => NAMES.find(([genitive]) => genitive === word)?.[1] ?? word).join(' ');
}

/** The kit's elements that show a month as a heading. */
export const MONTH_HEADINGS = '.sx__range-heading, .sx__date-picker__month-view-header__month-year';

/** Keeps the month headings under `root` in the nominative while the kit redraws them; returns the stop. */
export function keepNominativeMonths(root: HTMLElement): () => void {
  // The kit keeps its own text nodes and writes into them later: only their data is changed.
  const mend = () => {
    for (const heading of root.querySelectorAll<HTMLElement>(MONTH_HEADINGS)) {
      const walker = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
        const fixed = nominativeMonths(node.data);
        if (fixed !== node.data) node.data = fixed;
      }
    }
  };
  const observer = new MutationObserver(mend);
  observer.observe(root, { subtree: true, childList: true, characterData: true });
  mend();
  return () => observer.disconnect();
}
