// The registration wizard's form: its schema, its PIN slots and which step may be shown.
import { z } from 'zod';

export const PIN_LENGTH = 5;

export const registrationSchema = z.object({
  name: z.string().min(1, 'Η επωνυμία είναι υποχρεωτική'),
  email: z.string().email('Το email πρέπει να είναι έγκυρο.'),
  pin: z.array(z.coerce.string()).length(PIN_LENGTH, 'Το PIN είναι υποχρεωτικό'),
});

export type RegistrationValues = z.infer<typeof registrationSchema>;

export type WizardStep = 1 | 2 | 3;

export const STEPS: { step: WizardStep; title: string; description: string }[] = [
  { step: 1, title: 'Επιλογή Πελάτη', description: 'Επιλέξτε τον πελάτη' },
  { step: 2, title: 'Δημιουργία PIN', description: 'Δημιουργήστε το PIN του πελάτη' },
  { step: 3, title: 'Ολοκλήρωση', description: 'Ολοκληρώστε την εγγραφή στο MyTabulexa' },
];

/** Five empty PIN slots. */
export function emptyPin(): string[] {
  return Array.from({ length: PIN_LENGTH }, () => '');
}

/** The form's `pin`: the digits of the filled slots, in slot order. */
export function pinValue(slots: readonly string[]): string[] {
  return slots.filter((s) => /^[0-9]$/.test(s));
}

/** True while every slot holds a digit. */
export function pinComplete(slots: readonly string[]): boolean {
  return slots.length === PIN_LENGTH && slots.every((s) => /^[0-9]$/.test(s));
}

/** Whether a step indicator may take the wizard to `target` (linear: completed, current or next, with a company chosen). */
export function canReach(target: WizardStep, current: WizardStep, hasClient: boolean, formValid: boolean): boolean {
  if (target === current) return true;
  if (target > 1 && !hasClient) return false;
  if (target < current) return true;
  return target === current + 1 && formValid;
}
