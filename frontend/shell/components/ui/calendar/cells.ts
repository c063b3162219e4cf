// Classes and helpers shared by the single-date and the range calendars.
import { DateFormatter, getLocalTimeZone, type DateValue } from '@internationalized/date';
import { buttonVariants } from '@/shell/components/ui/button';
import { mergeClassNames } from '@/shell/utils';

export const navButtonClass = mergeClassNames(buttonVariants({ variant: 'outline' }), 'size-7 bg-transparent p-0 opacity-60 hover:opacity-100');

export const headCellClass = 'w-8 rounded-md text-[0.8rem] font-normal text-muted-foreground';

export const cellClass = 'relative p-0 text-center text-sm focus-within:relative focus-within:z-20';

export const dayClass = mergeClassNames(
  buttonVariants({ variant: 'ghost' }),
  'size-8 cursor-default p-0 font-normal aria-selected:opacity-100',
  '[&[data-today]:not([data-selected])]:bg-accent [&[data-today]:not([data-selected])]:text-accent-foreground',
  'data-[outside-view]:text-muted-foreground',
  'data-[disabled]:text-muted-foreground data-[disabled]:opacity-50 data-[unavailable]:text-destructive-foreground data-[unavailable]:line-through',
);

export const singleSelectedClass = 'data-[selected]:bg-primary data-[selected]:text-primary-foreground data-[selected]:hover:bg-primary data-[selected]:hover:text-primary-foreground';

export const rangeDayClass = mergeClassNames(
  'data-[selected]:rounded-none data-[selected]:bg-accent data-[selected]:text-accent-foreground',
  'data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground',
  'data-[selection-start]:rounded-l-md data-[selection-start]:bg-primary data-[selection-start]:text-primary-foreground data-[selection-start]:hover:bg-primary',
  'data-[selection-end]:rounded-r-md data-[selection-end]:bg-primary data-[selection-end]:text-primary-foreground data-[selection-end]:hover:bg-primary',
);

/** "Ιανουάριος 2026" for a month of the grid, in the calendar's language. */
export function monthTitle(month: DateValue, locale: string): string {
  return new DateFormatter(locale, { month: 'long', year: 'numeric' }).format(month.toDate(getLocalTimeZone()));
}
