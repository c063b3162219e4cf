import { describe, expect, it } from 'vitest';
import { withCurrentValue } from '@/data/targets';
import { ACHIEVED_PHRASE, buildNotificationTexts, NOT_ACHIEVED_PHRASE, type NotificationTextInput } from './notificationTexts';

const base = { customerName: 'Άλφα Α.Ε.', date: '2026-12-16' } as const;

describe('notification texts', () => {
  it.each<[string, NotificationTextInput, string, string]>([
    [
      'relational rise, achieve',
      { ...base, type: 'relational', name: 'Κύκλος εργασιών', value: 0.1, achieve: true },
      'Επίτευξη συσχετιζόμενου στόχου Κύκλος εργασιών για τον πελάτη Άλφα Α.Ε.',
      'Η <strong>άυξηση</strong> του στόχου <strong>Κύκλος εργασιών</strong> κατά <strong>10% έχει επιτευχθεί</strong> για τον πελάτη <strong>Άλφα Α.Ε.</strong>.<br /> Έναρξη ειδοποιήσεων: <i>Τετάρτη 16 Δεκεμβρίου 2026</i>.<br />',
    ],
    [
      'relational fall, non-achieve',
      { ...base, type: 'relational', name: 'Έξοδα', value: -0.1, achieve: false },
      'Αδυναμία επίτευξης συσχετιζόμενου στόχου Έξοδα για τον πελάτη Άλφα Α.Ε.',
      'Η <strong>μείωση</strong> του στόχου <strong>Έξοδα</strong> κατά <strong>-10% δεν έχει επιτευχθεί</strong> για τον πελάτη <strong>Άλφα Α.Ε.</strong>.<br /> Έναρξη ειδοποιήσεων: <i>Τετάρτη 16 Δεκεμβρίου 2026</i>.<br />',
    ],
    [
      'thresholded euro at most, achieve',
      { ...base, type: 'thresholded', name: 'Έξοδα', value: 12500.5, is_smaller: true, achieve: true, date: '2027-01-04' },
      'Επίτευξη οριοθετημένου στόχου Έξοδα για τον πελάτη Άλφα Α.Ε.',
      'Ο στόχος <strong>Έξοδα</strong> με τιμή μικρότερη ή ίση <strong>12.500,5\u00a0€ έχει επιτευχθεί</strong> για τον πελάτη <strong>Άλφα Α.Ε.</strong>.<br /> Έναρξη ειδοποιήσεων: <i>Δευτέρα 4 Ιανουαρίου 2027</i>.<br />',
    ],
    [
      'thresholded percent at least, non-achieve',
      { ...base, type: 'thresholded', name: '% Μικτού Κέρδους', value: 0.3, is_smaller: false, achieve: false },
      'Αδυναμία επίτευξης οριοθετημένου στόχου % Μικτού Κέρδους για τον πελάτη Άλφα Α.Ε.',
      'Ο στόχος <strong>% Μικτού Κέρδους</strong> με τιμή μεγαλύτερη ή ίση <strong>30% δεν έχει επιτευχθεί</strong> για τον πελάτη <strong>Άλφα Α.Ε.</strong>.<br /> Έναρξη ειδοποιήσεων: <i>Τετάρτη 16 Δεκεμβρίου 2026</i>.<br />',
    ],
  ])('%s', (_, input, title, message) => {
    expect(buildNotificationTexts(input)).toEqual({ title, message });
  });

  it.each([
    [0, 'μείωση', '0%'],
    [0.1234, 'άυξηση', '12,34%'],
    [-0.005, 'μείωση', '-0,5%'],
  ])('a relational goal of %s reads %s by %s', (value, direction, goal) => {
    const { message } = buildNotificationTexts({ ...base, type: 'relational', name: 'Αγορές', value, achieve: true });
    expect(message).toContain(`<strong>${direction}</strong>`);
    expect(message).toContain(`κατά <strong>${goal} έχει`);
  });

  it('a thresholded euro goal keeps at most two decimals and its sign', () => {
    const { message } = buildNotificationTexts({ ...base, type: 'thresholded', name: 'Ταμείο', value: -1234.567, achieve: true });
    expect(message).toContain('<strong>-1.234,57\u00a0€ έχει επιτευχθεί</strong>');
  });

  it('a customer name with markup is entities in the message and as it stands in the title', () => {
    const name = `<img src=x onerror="alert(1)"> & 'Ο'Νηλ'`;
    const { title, message } = buildNotificationTexts({ ...base, customerName: name, type: 'relational', name: 'Αγορές', value: 0.1, achieve: true });
    expect(title.endsWith(name)).toBe(true);
    expect(message).toContain('<strong>&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; &#39;Ο&#39;Νηλ&#39;</strong>');
    const shown = document.createElement('div');
    shown.innerHTML = message;
    expect(shown.querySelector('img')).toBeNull();
    expect(shown.textContent).toContain(name);
  });

  it.each([
    ['an outcome phrase', `Εταιρεία${ACHIEVED_PHRASE}`],
    ['the other outcome phrase', `Εταιρεία${NOT_ACHIEVED_PHRASE}`],
    ['the current-value mark', 'Εταιρεία Τρέχουσα τιμή'],
  ])('a customer named with %s still gives one outcome and one current value', (_, customerName) => {
    for (const achieve of [true, false]) {
      const { message } = buildNotificationTexts({ ...base, customerName, type: 'thresholded', name: 'Ταμείο', value: 5, achieve });
      // the negative phrase holds the positive one
      expect(message.split(ACHIEVED_PHRASE).length - 1).toBe(1);
      expect(message.split(NOT_ACHIEVED_PHRASE).length - 1).toBe(achieve ? 0 : 1);
      const fired = withCurrentValue(message, 'thresholded', 10);
      expect(fired.startsWith(message)).toBe(true);
      const shown = document.createElement('div');
      shown.innerHTML = message;
      expect(shown.textContent).toContain(customerName);
    }
  });
});
