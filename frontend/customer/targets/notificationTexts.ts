// The title (plain text) and message (HTML) written into a target's notification when it is created.
import type { TargetType } from '@/data/targets';
import { CURRENT_VALUE_MARK } from '@/data/targets';
import { formatMetricValue, metricOf, parseDay } from './metrics';

export const ACHIEVED_PHRASE = ' έχει επιτευχθεί';
export const NOT_ACHIEVED_PHRASE = ' δεν έχει επιτευχθεί';

export interface NotificationTextInput {
  type: TargetType;
  /** The metric title. */
  name: string;
  value: number;
  is_smaller?: boolean;
  /** The notification's start day, "YYYY-MM-DD". */
  date: string;
  customerName: string;
  achieve: boolean;
}

export interface NotificationTexts {
  title: string;
  message: string;
}

const relationalGoal = new Intl.NumberFormat('el-GR', { style: 'percent', minimumFractionDigits: 0, maximumFractionDigits: 2 });
const startDay = new Intl.DateTimeFormat('el-GR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Text with the characters HTML reads as markup written as entities. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

// A message holds exactly one outcome phrase and never the current-value mark, whatever the
// customer's name says: inside the name their leading space is written as an entity, which reads
// the same on screen but no longer matches the plain phrase.
const RESERVED = [CURRENT_VALUE_MARK, NOT_ACHIEVED_PHRASE, ACHIEVED_PHRASE];

function withoutReservedPhrases(html: string): string {
  let out = html;
  for (const phrase of RESERVED) out = out.split(phrase).join(`&#32;${phrase.slice(1)}`);
  return out;
}

function goalText(input: NotificationTextInput): string {
  if (input.type === 'relational') return relationalGoal.format(input.value);
  return formatMetricValue(metricOf('thresholded', input.name)?.kind ?? 'euro', input.value);
}

function dateText(date: string): string {
  const day = parseDay(date);
  return day ? startDay.format(day) : date;
}

export function buildNotificationTexts(input: NotificationTextInput): NotificationTexts {
  const relational = input.type === 'relational';
  const kind = relational ? 'συσχετιζόμενου' : 'οριοθετημένου';
  const title = input.achieve
    ? `Επίτευξη ${kind} στόχου ${input.name} για τον πελάτη ${input.customerName}`
    : `Αδυναμία επίτευξης ${kind} στόχου ${input.name} για τον πελάτη ${input.customerName}`;
  const outcome = input.achieve ? ACHIEVED_PHRASE : NOT_ACHIEVED_PHRASE;
  const customer = withoutReservedPhrases(escapeHtml(input.customerName));
  const metric = input.name;
  const goal = goalText(input);
  const date = dateText(input.date);
  const tail = ` για τον πελάτη <strong>${customer}</strong>.<br /> Έναρξη ειδοποιήσεων: <i>${date}</i>.<br />`;
  const message = relational
    ? `Η <strong>${input.value > 0 ? 'άυξηση' : 'μείωση'}</strong> του στόχου <strong>${metric}</strong> κατά <strong>${goal}${outcome}</strong>${tail}`
    : `Ο στόχος <strong>${metric}</strong> με τιμή ${input.is_smaller ? 'μικρότερη ή ίση' : 'μεγαλύτερη ή ίση'} <strong>${goal}${outcome}</strong>${tail}`;
  return { title, message };
}
