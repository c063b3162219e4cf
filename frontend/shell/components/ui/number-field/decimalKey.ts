// The decimal key of a number field: a typed "." is the decimal separator of the field's locale
// (in el-GR "." groups thousands, so "12.5" would otherwise read as 125).
import type { InjectionKey } from 'vue';

export const NUMBER_FIELD_LOCALE: InjectionKey<() => string | undefined> = Symbol('number-field-locale');

/** The locale's decimal separator. */
export function decimalSeparator(locale: string | undefined): string {
  return new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === 'decimal')?.value ?? '.';
}

/** Enters the locale's separator for a plain "." key press; false when the key is left alone. */
export function typeDecimalKey(event: KeyboardEvent, locale: string | undefined): boolean {
  if (event.key !== '.' || event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return false;
  const decimal = decimalSeparator(locale);
  const input = event.target;
  if (decimal === '.' || !(input instanceof HTMLInputElement)) return false;
  event.preventDefault();
  // insertText goes through the field's own input checks, as a typed key does
  if (typeof document.execCommand === 'function' && document.execCommand('insertText', false, decimal)) return true;
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  input.value = input.value.slice(0, start) + decimal + input.value.slice(end);
  input.setSelectionRange(start + 1, start + 1);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
}
