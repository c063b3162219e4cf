// The interface preferences: the form's rules and options, and what saving them does.
import { z } from 'zod';
import { PALETTES, PALETTE_LABELS, setPalette, type ColorModeSetting, type Palette } from '@/shell/components/theme/colorMode';

export const FONTS = ['inter', 'manrope', 'system'] as const;
export const THEMES = ['light', 'dark'] as const;

/** An enumerated field: one text when it is missing, another when it holds anything else. */
function choice<T extends readonly [string, ...string[]]>(values: T, missing: string, wrong: string) {
  return z.enum(values, {
    errorMap: (issue, ctx) => ({ message: issue.code === 'invalid_type' && ctx.data === undefined ? missing : wrong }),
  });
}

export const preferencesSchema = z.object({
  font: choice(FONTS, 'Επιλέξτε μία γραμματοσειρά', 'Επιλέξτε μία γραμματοσειρά'),
  theme: choice(THEMES, 'Παρακαλώ επιλέξτε ένα θέμα.', 'Παρακαλώ επιλέξτε ένα θέμα.'),
  color: choice(PALETTES as unknown as readonly [Palette, ...Palette[]], 'Παρακαλώ επιλέξτε ένα χρώμα.', 'Επιλέξτε ένα χρώμα'),
});

export type Preferences = z.infer<typeof preferencesSchema>;

/** What the form starts with, whatever is in force. */
export const START_PREFERENCES: Preferences = { font: 'inter', theme: 'light', color: 'default' };

export const FONT_ITEMS = [
  { value: 'inter', label: 'Inter' },
  { value: 'manrope', label: 'Manrope' },
] as const;

/** The little page drawn on a theme card. */
export interface Drawing {
  frame: string;
  block: string;
  bar: string;
  accent: string;
}

export const THEME_CARDS: { value: (typeof THEMES)[number]; label: string; drawing: Drawing }[] = [
  { value: 'light', label: 'Light', drawing: { frame: '#ecedef', block: '#ffffff', bar: '#ecedef', accent: '#ecedef' } },
  { value: 'dark', label: 'Dark', drawing: { frame: '#020617', block: '#1e293b', bar: '#94a3b8', accent: '#94a3b8' } },
];

const PALETTE_DRAWINGS: Record<Palette, Drawing> = {
  default: { frame: '#f8fafc', block: '#ffffff', bar: '#e2e8f0', accent: '#2563eb' },
  tangerine: { frame: '#f0f0f0', block: '#ffffff', bar: '#e5e5e5', accent: '#d97826' },
  'ocean-breeze': { frame: '#f0f7ff', block: '#ffffff', bar: '#dbeafe', accent: '#10b981' },
  claymorphism: { frame: '#f5f3f0', block: '#fbf9f7', bar: '#e7e2dc', accent: '#8b5cf6' },
  'clean-slate': { frame: '#fafbfc', block: '#ffffff', bar: '#e5e7eb', accent: '#8b5cf6' },
  graphite: { frame: '#f4f4f4', block: '#f8f8f8', bar: '#e0e0e0', accent: '#6b7280' },
};

export const PALETTE_CARDS = PALETTES.map((value) => ({ value, label: PALETTE_LABELS[value], drawing: PALETTE_DRAWINGS[value] }));

/** Saving: the shared colour mode takes the theme, this window's page root the palette; the font is dropped. */
export function applyPreferences(
  values: Preferences,
  setMode: (mode: ColorModeSetting) => void,
  root: HTMLElement = document.documentElement,
): void {
  setMode(values.theme);
  setPalette(values.color, root);
}
