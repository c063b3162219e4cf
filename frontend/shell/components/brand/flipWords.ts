// The word that follows the shown one, and the looks of a word while it leaves and enters.

/** The next word of the list, else the first. */
export function nextWord(words: readonly string[], shown: string): string {
  const index = words.indexOf(shown);
  return index < 0 || index === words.length - 1 ? words[0] : words[index + 1];
}

export const LEAVE_MS = 600;
export const ENTER_MS = 600;
const WORD_DELAY_MS = 300;
const WORD_MS = 300;
const LETTER_DELAY_MS = 50;
const LETTER_MS = 200;

/** A CSS cubic-bezier timing function: the eased progress at progress p (0 to 1). */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (p: number) => number {
  const at = (a: number, b: number, t: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  return (p) => {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    let low = 0;
    let high = 1;
    for (let i = 0; i < 30; i++) {
      const mid = (low + high) / 2;
      if (at(x1, x2, mid) < p) low = mid;
      else high = mid;
    }
    return at(y1, y2, (low + high) / 2);
  };
}

export const ease = cubicBezier(0.25, 0.1, 0.25, 1);
export const easeOut = cubicBezier(0, 0, 0.58, 1);

export type Look = Record<string, string>;
const AT_REST: Look = {};

const progress = (ms: number, delayMs: number, lengthMs: number) => Math.min(1, Math.max(0, (ms - delayMs) / lengthMs));

/** The phrase `ms` into leaving: it grows to twice its size, blurs by 8 px and fades out. */
export function leaveLook(ms: number): Look {
  const e = ease(progress(ms, 0, LEAVE_MS));
  return { opacity: String(1 - e), transform: `scale(${1 + e})`, filter: `blur(${8 * e}px)` };
}

/** The phrase `ms` into entering: it moves up from 10 px below and fades in. */
export function enterLook(ms: number): Look {
  const e = ease(progress(ms, 0, ENTER_MS));
  return e >= 1 ? AT_REST : { opacity: String(e), transform: `translateY(${10 * (1 - e)}px)` };
}

function rise(ms: number, delayMs: number, lengthMs: number): Look {
  const e = easeOut(progress(ms, delayMs, lengthMs));
  return e >= 1 ? AT_REST : { opacity: String(e), transform: `translateY(${10 * (1 - e)}px)`, filter: `blur(${8 * (1 - e)}px)` };
}

/** Word i `ms` into entering: it rises and sharpens over 0.3 s after 0.3 x i s. */
export const wordLook = (ms: number, i: number) => rise(ms, i * WORD_DELAY_MS, WORD_MS);

/** Letter j of word i: over 0.2 s after 0.3 x i + 0.05 x j s. */
export const letterLook = (ms: number, i: number, j: number) => rise(ms, i * WORD_DELAY_MS + j * LETTER_DELAY_MS, LETTER_MS);

/** How long the phrase of these words (their letter counts) takes to enter. */
export function enterLengthMs(letterCounts: readonly number[]): number {
  let end = ENTER_MS;
  letterCounts.forEach((count, i) => {
    end = Math.max(end, i * WORD_DELAY_MS + WORD_MS, i * WORD_DELAY_MS + Math.max(0, count - 1) * LETTER_DELAY_MS + LETTER_MS);
  });
  return end;
}
