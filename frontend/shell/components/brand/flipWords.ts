// The word that follows the shown one: the next in the list, else the first.
export function nextWord(words: readonly string[], shown: string): string {
  const index = words.indexOf(shown);
  return index < 0 || index === words.length - 1 ? words[0] : words[index + 1];
}

export const LEAVE_MS = 600;
