import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { CalendarDate, type DateValue } from '@internationalized/date';
import { AlertDialog, AlertDialogAction, AlertDialogCancel, AlertDialogContent, AlertDialogTitle, AlertDialogTrigger } from './alert-dialog';
import { Calendar } from './calendar';
import { Checkbox } from './checkbox';
import {
  ContextMenu, ContextMenuCheckboxItem, ContextMenuContent, ContextMenuItem, ContextMenuSub, ContextMenuSubContent, ContextMenuSubTrigger, ContextMenuTrigger,
} from './context-menu';
import { Dialog, DialogContent, DialogTitle, DialogTrigger } from './dialog';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from './dropdown-menu';
import { Input } from './input';
import { Pagination, PaginationContent, PaginationItem, PaginationNext } from './pagination';
import { RangeCalendar } from './range-calendar';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './select';
import { Sheet, SheetContent, SheetTitle, SheetTrigger } from './sheet';
import { Switch } from './switch';
import { Table, TableBody, TableEmpty } from './table';
import { Tabs, TabsContent, TabsList, TabsTrigger } from './tabs';

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const mounted: VueWrapper[] = [];
function mountKit(render: () => unknown) {
  const wrapper = mount(defineComponent({ setup: () => render as never }), { attachTo: document.body, global: { components: { Icon } } });
  mounted.push(wrapper);
  return wrapper;
}
const settle = async () => { await flushPromises(); await nextTick(); await new Promise((r) => setTimeout(r, 0)); await flushPromises(); };
const inBody = (selector: string) => document.body.querySelector<HTMLElement>(selector);
const allInBody = (selector: string) => [...document.body.querySelectorAll<HTMLElement>(selector)];

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount();
  document.body.innerHTML = '';
});

describe('two-way values', () => {
  it.each([
    ['checkbox', Checkbox, false, true],
    ['switch', Switch, false, true],
  ] as const)('a %s click flips its model', async (_name, component, from, to) => {
    const value = ref<boolean>(from);
    const wrapper = mountKit(() => h(component as never, { modelValue: value.value, 'onUpdate:modelValue': (v: boolean) => { value.value = v; } }));
    await wrapper.find('button').trigger('click');
    await settle();
    expect(value.value).toBe(to);
    expect(wrapper.find('button').attributes('data-state')).toBe('checked');
  });

  it('an input writes what is typed to its model', async () => {
    const value = ref('');
    const wrapper = mountKit(() => h(Input, { modelValue: value.value, 'onUpdate:modelValue': (v: string | number) => { value.value = String(v); } }));
    await wrapper.find('input').setValue('Αθήνα');
    expect(value.value).toBe('Αθήνα');
  });
});

describe('select', () => {
  it('opens its list and picks an item', async () => {
    const value = ref<string>();
    const wrapper = mountKit(() => h(Select, { modelValue: value.value, 'onUpdate:modelValue': (v: unknown) => { value.value = v as string; } }, () => [
      h(SelectTrigger, () => h(SelectValue, { placeholder: 'Επιλογή' })),
      h(SelectContent, () => [h(SelectItem, { value: 'a' }, () => 'Άλφα'), h(SelectItem, { value: 'b' }, () => 'Βήτα')]),
    ]));
    expect(wrapper.text()).toContain('Επιλογή');
    const trigger = wrapper.find('button');
    await trigger.trigger('pointerdown', { button: 0, pointerType: 'mouse' });
    await trigger.trigger('pointerup', { button: 0, pointerType: 'mouse' });
    await settle();
    const items = allInBody('[data-slot=select-item]');
    expect(items.map((i) => i.textContent?.trim())).toEqual(['Άλφα', 'Βήτα']);
    items[1].dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerType: 'mouse' }));
    await settle();
    expect(value.value).toBe('b');
    expect(wrapper.text()).toContain('Βήτα');
  });
});

describe('modal layers', () => {
  const layers = [
    // Dialogs and sheets bring their own close button; an alert dialog closes from its cancel button.
    ['dialog', Dialog, DialogTrigger, DialogContent, DialogTitle, '[data-slot=dialog-close]', null],
    ['sheet', Sheet, SheetTrigger, SheetContent, SheetTitle, '[data-slot=sheet-close]', null],
    ['alert dialog', AlertDialog, AlertDialogTrigger, AlertDialogContent, AlertDialogTitle, '[data-slot=alert-dialog-cancel]', AlertDialogCancel],
  ] as const;

  it.each(layers)('a %s opens from its trigger, closes from its button and gives focus back', async (_name, Root, Trigger, Content, Title, close, Cancel) => {
    const wrapper = mountKit(() => h(Root as never, null, () => [
      h(Trigger as never, null, () => 'Άνοιγμα'),
      h(Content as never, null, () => [h(Title as never, null, () => 'Τίτλος'), Cancel && h(Cancel, () => 'Άκυρο')]),
    ]));
    const trigger = wrapper.find('button').element as HTMLElement;
    trigger.focus();
    trigger.click();
    await settle();
    expect(inBody('[role=dialog], [role=alertdialog]')?.textContent).toContain('Τίτλος');
    inBody(close)!.click();
    await settle();
    expect(inBody('[role=dialog], [role=alertdialog]')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it.each(layers.slice(0, 2))('a %s closes on Escape', async (_name, Root, Trigger, Content, Title) => {
    const open = ref(true);
    mountKit(() => h(Root as never, { open: open.value, 'onUpdate:open': (v: boolean) => { open.value = v; } }, () => [
      h(Trigger as never, null, () => 'Άνοιγμα'),
      h(Content as never, null, () => h(Title as never, null, () => 'Τίτλος')),
    ]));
    await settle();
    inBody('[role=dialog]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(open.value).toBe(false);
  });

  it('an alert dialog\'s action reports and closes', async () => {
    let confirmed = 0;
    const open = ref(true);
    mountKit(() => h(AlertDialog, { open: open.value, 'onUpdate:open': (v: boolean) => { open.value = v; } }, () => [
      h(AlertDialogContent, () => [h(AlertDialogTitle, () => 'Διαγραφή;'), h(AlertDialogAction, { variant: 'destructive', onClick: () => { confirmed += 1; } }, () => 'Διαγραφή')]),
    ]));
    await settle();
    const action = inBody('[data-slot=alert-dialog-action]')!;
    expect(action.className).toContain('bg-destructive');
    action.click();
    await settle();
    expect([confirmed, open.value]).toEqual([1, false]);
  });

  it.each([['right', 'right-0'], ['left', 'left-0']] as const)('a sheet from the %s sits on that edge', async (side, edge) => {
    mountKit(() => h(Sheet, { open: true }, () => h(SheetContent, { side }, () => h(SheetTitle, () => 'Φίλτρα'))));
    await settle();
    expect(inBody('[data-slot=sheet-content]')!.className.split(' ')).toContain(edge);
  });
});

describe('menus', () => {
  async function openContextMenu(items: () => unknown) {
    const wrapper = mountKit(() => h(ContextMenu, null, () => [
      h(ContextMenuTrigger, null, () => h('div', { 'data-test': 'card' }, 'Κάρτα')),
      h(ContextMenuContent, null, items as never),
    ]));
    await wrapper.find('[data-test=card]').trigger('contextmenu', { clientX: 10, clientY: 10 });
    await settle();
    return wrapper;
  }

  it('a context-menu checkbox item toggles its model and closes the menu', async () => {
    const shown = ref(false);
    await openContextMenu(() => h(ContextMenuCheckboxItem, { modelValue: shown.value, 'onUpdate:modelValue': (v: boolean) => { shown.value = v; } }, () => 'Εμφάνιση τίτλου'));
    const item = inBody('[data-slot=context-menu-checkbox-item]')!;
    expect(item.getAttribute('aria-checked')).toBe('false');
    item.click();
    await settle();
    expect(shown.value).toBe(true);
    expect(inBody('[data-slot=context-menu-content]')).toBeNull();
  });

  it('a context-menu sub-menu opens from its trigger and its items report', async () => {
    const picked: string[] = [];
    await openContextMenu(() => [
      h(ContextMenuItem, { onSelect: () => picked.push('copy') }, () => 'Αντιγραφή'),
      h(ContextMenuSub, null, () => [
        h(ContextMenuSubTrigger, null, () => 'Εξαγωγή'),
        h(ContextMenuSubContent, null, () => [h(ContextMenuItem, { onSelect: () => picked.push('png') }, () => 'PNG')]),
      ]),
    ]);
    const sub = inBody('[data-slot=context-menu-sub-trigger]')!;
    sub.focus();
    sub.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    await settle();
    const png = allInBody('[data-slot=context-menu-item]').find((i) => i.textContent?.includes('PNG'))!;
    expect(png).toBeDefined();
    png.click();
    await settle();
    expect(picked).toEqual(['png']);
  });

  it('a dropdown-menu item reports its selection', async () => {
    const picked: string[] = [];
    const wrapper = mountKit(() => h(DropdownMenu, null, () => [
      h(DropdownMenuTrigger, null, () => 'Ενέργειες'),
      h(DropdownMenuContent, null, () => [h(DropdownMenuItem, { variant: 'destructive', onSelect: () => picked.push('delete') }, () => 'Διαγραφή')]),
    ]));
    const trigger = wrapper.find('button');
    await trigger.trigger('keydown', { key: 'Enter' });
    await settle();
    const item = inBody('[data-slot=dropdown-menu-item]')!;
    expect(item.dataset.variant).toBe('destructive');
    item.click();
    await settle();
    expect(picked).toEqual(['delete']);
  });
});

describe('navigation pieces', () => {
  it('tabs show the content of the chosen tab only', async () => {
    const tab = ref('a');
    const wrapper = mountKit(() => h(Tabs, { modelValue: tab.value, 'onUpdate:modelValue': (v: string | number) => { tab.value = String(v); } }, () => [
      h(TabsList, () => [h(TabsTrigger, { value: 'a' }, () => 'Α'), h(TabsTrigger, { value: 'b' }, () => 'Β')]),
      h(TabsContent, { value: 'a' }, () => 'πρώτο'),
      h(TabsContent, { value: 'b' }, () => 'δεύτερο'),
    ]));
    await wrapper.findAll('[data-slot=tabs-trigger]')[1].trigger('mousedown', { button: 0 });
    await settle();
    expect(tab.value).toBe('b');
    expect(wrapper.text()).toContain('δεύτερο');
    expect(wrapper.text()).not.toContain('πρώτο');
  });

  it('pagination lists pages, marks the current one and moves on', async () => {
    const page = ref(1);
    const wrapper = mountKit(() => h(Pagination, { total: 45, itemsPerPage: 10, page: page.value, 'onUpdate:page': (v: number) => { page.value = v; } }, () =>
      h(PaginationContent, null, { default: ({ items }: { items: { type: string; value?: number }[] }) => [
        ...items.filter((i) => i.type === 'page').map((i) => h(PaginationItem, { key: i.value, value: i.value!, isActive: i.value === page.value })),
        h(PaginationNext),
      ] }),
    ));
    expect(wrapper.findAll('[data-slot=pagination-item]').map((b) => b.text())).toEqual(['1', '2', '3', '4', '5']);
    await wrapper.find('[data-slot=pagination-next]').trigger('click');
    await settle();
    expect(page.value).toBe(2);
    expect(wrapper.findAll('[data-slot=pagination-item]')[1].classes()).toContain('border');
  });

  it('an empty table row spans every column', () => {
    const wrapper = mountKit(() => h(Table, () => h(TableBody, () => h(TableEmpty, { colspan: 4 }, () => 'Δεν βρέθηκαν εγγραφές'))));
    expect(wrapper.find('td').attributes('colspan')).toBe('4');
    expect(wrapper.text()).toBe('Δεν βρέθηκαν εγγραφές');
  });
});

describe('calendars', () => {
  const day = (n: number) => allInBody('[data-slot=range-calendar-day]:not([data-outside-view])')[n - 1];
  // A pointer hovers a day before it presses it; the hover is what stretches the range.
  const press = async (n: number) => {
    day(n).dispatchEvent(new MouseEvent('mouseenter'));
    await settle();
    day(n).click();
    await settle();
  };
  const iso = (range: { start?: DateValue; end?: DateValue } | undefined) => [range?.start?.toString(), range?.end?.toString()];

  it('a range calendar shows two months and picks a range, refusing disabled days', async () => {
    const range = ref<{ start?: DateValue; end?: DateValue }>();
    mountKit(() => h(RangeCalendar, {
      modelValue: range.value as never,
      'onUpdate:modelValue': (v: { start?: DateValue; end?: DateValue }) => { range.value = v; },
      placeholder: new CalendarDate(2026, 3, 1),
      isDateDisabled: (d: DateValue) => d.day === 10 && d.month === 3,
    }));
    await settle();
    expect(allInBody('[data-slot=range-calendar-heading]').map((e) => e.textContent?.trim())).toEqual(['Μάρτιος 2026', 'Απρίλιος 2026']);
    await press(5);
    expect(day(10).hasAttribute('data-disabled')).toBe(true);
    await press(10);
    expect(iso(range.value)).toEqual(['2026-03-05', undefined]);
    await press(8);
    expect(iso(range.value)).toEqual(['2026-03-05', '2026-03-08']);
    expect(allInBody('[data-slot=range-calendar-day][data-selected]').map((e) => e.textContent?.trim())).toEqual(['5', '6', '7', '8']);
  });

  it('a range calendar does not stretch a range over a disabled day', async () => {
    const range = ref<{ start?: DateValue; end?: DateValue }>();
    mountKit(() => h(RangeCalendar, {
      'onUpdate:modelValue': (v: { start?: DateValue; end?: DateValue }) => { range.value = v; },
      placeholder: new CalendarDate(2026, 3, 1),
      isDateDisabled: (d: DateValue) => d.day === 10 && d.month === 3,
    }));
    await settle();
    await press(5);
    await press(12);
    expect(range.value?.end).toBeUndefined();
  });

  it.each([
    [{}, 'Δ'],
    [{ weekStartsOn: 0 }, 'Κ'],
    [{ locale: 'en', weekStartsOn: 0, weekdayFormat: 'short' }, 'Sun'],
  ] as const)('a calendar with %o starts its week on "%s"', async (props, first) => {
    mountKit(() => h(Calendar, { placeholder: new CalendarDate(2026, 3, 1), ...props } as never));
    await settle();
    expect(inBody('th')?.textContent?.trim()).toBe(first);
  });

  it('a single-date calendar picks the clicked day', async () => {
    const picked = ref<DateValue>();
    mountKit(() => h(Calendar, { modelValue: picked.value as never, 'onUpdate:modelValue': (v: DateValue) => { picked.value = v; }, placeholder: new CalendarDate(2026, 3, 1) } as never));
    await settle();
    allInBody('[data-slot=calendar-day]:not([data-outside-view])')[19].click();
    await settle();
    expect(picked.value?.toString()).toBe('2026-03-20');
  });
});
