// The portal customers' table model: its features, columns and state, over TanStack table.
import { h, type Ref } from 'vue';
import {
  columnFilteringFeature, columnVisibilityFeature, createFilteredRowModel, createPaginatedRowModel, createSortedRowModel,
  filterFn_includesString, rowPaginationFeature, rowSelectionFeature, rowSortingFeature, sortFn_text, tableFeatures, useTable,
  type Column, type ColumnDef, type Table,
} from '@tanstack/vue-table';
import { Checkbox } from '@/shell/components/ui/checkbox';
import DataTableColumnHeader from './DataTableColumnHeader.vue';
import DataTableRowActions from './DataTableRowActions.vue';
import PortalNameCell from './PortalNameCell.vue';
import PortalDateCell from './PortalDateCell.vue';
import type { PortalCustomer } from './portal';

export const portalFeatures = tableFeatures({
  rowSortingFeature,
  sortedRowModel: createSortedRowModel(),
  sortFns: { text: sortFn_text },
  columnFilteringFeature,
  filteredRowModel: createFilteredRowModel(),
  filterFns: { includesString: filterFn_includesString },
  rowPaginationFeature,
  paginatedRowModel: createPaginatedRowModel(),
  columnVisibilityFeature,
  rowSelectionFeature,
});

type Features = typeof portalFeatures;
export type PortalTable = Table<Features, PortalCustomer>;
export type PortalColumn = Column<Features, PortalCustomer, unknown>;

export const PAGE_SIZES = [5, 10, 20, 30, 40, 50];

export interface RowActions {
  push(customer: PortalCustomer): void;
  open(customer: PortalCustomer): void;
  remove(customer: PortalCustomer): void;
}

type Def = ColumnDef<Features, PortalCustomer, any>;

function sortable(key: 'name' | 'email' | 'updated_at' | 'created_at', title: string, cell: Def['cell']): Def {
  return {
    accessorKey: key,
    id: key,
    header: ({ column }) => h(DataTableColumnHeader, { column: column as PortalColumn, title }),
    cell,
    sortFn: 'text',
    enableSorting: true,
    enableHiding: true,
    ...(key === 'name' ? { filterFn: 'includesString' as const } : { enableColumnFilter: false }),
  } as Def;
}

export function portalColumns(actions: RowActions): Def[] {
  return [
    {
      id: 'select',
      header: ({ table }) => h(Checkbox, {
        modelValue: table.getIsAllPageRowsSelected() ? true : table.getIsSomePageRowsSelected() ? 'indeterminate' : false,
        'onUpdate:modelValue': (value: boolean | 'indeterminate') => table.toggleAllPageRowsSelected(value === true),
        'aria-label': 'Select all',
        'data-slot': 'select-all',
      }),
      cell: ({ row }) => h(Checkbox, {
        modelValue: row.getIsSelected(),
        'onUpdate:modelValue': (value: boolean | 'indeterminate') => row.toggleSelected(value === true),
        'aria-label': 'Select row',
        'data-slot': 'select-row',
      }),
      enableSorting: false,
      enableHiding: false,
    },
    sortable('name', 'Επωνυμία', ({ row }) => h(PortalNameCell, { customer: row.original })),
    sortable('email', 'Email', ({ row }) => h('a', {
      href: `mailto:${row.original.email}`, class: 'text-primary underline-offset-4 hover:underline', 'data-slot': 'portal-email',
    }, row.original.email)),
    sortable('updated_at', 'Τελευταία Ενημέρωση', ({ row }) => h(PortalDateCell, { value: row.original.updated_at, name: 'updated-at' })),
    sortable('created_at', 'Ημερομηνία Εγγραφής', ({ row }) => h(PortalDateCell, { value: row.original.created_at, name: 'created-at' })),
    {
      id: 'actions',
      cell: ({ row }) => h(DataTableRowActions, { customer: row.original, actions }),
      enableSorting: false,
      enableHiding: false,
    },
  ];
}

/** The table over `data`: sorting, the name filter, visibility, selection and pages of 10 at start. */
export function usePortalTable(data: Ref<PortalCustomer[]>, actions: RowActions): PortalTable {
  return useTable({
    features: portalFeatures,
    columns: portalColumns(actions),
    data,
    getRowId: (row: PortalCustomer) => String(row.id),
    enableMultiSort: false,
    initialState: { pagination: { pageIndex: 0, pageSize: 10 } },
  }) as unknown as PortalTable;
}

/** "Name" for "name", "Updated_at" for "updated_at". */
export function columnLabel(id: string): string {
  return id.charAt(0).toUpperCase() + id.slice(1);
}
