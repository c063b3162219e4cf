import { cva, type VariantProps } from 'class-variance-authority';

export { default as Alert } from './Alert.vue';
export { default as AlertTitle } from './AlertTitle.vue';
export { default as AlertDescription } from './AlertDescription.vue';

export const alertVariants = cva(
  'relative w-full rounded-lg border px-4 py-3 text-sm grid has-[>svg]:grid-cols-[calc(var(--spacing)*4)_1fr] grid-cols-[0_1fr] has-[>svg]:gap-x-3 gap-y-0.5 items-start [&>svg]:size-4 [&>svg]:translate-y-0.5 [&>svg]:text-current',
  {
    variants: {
      variant: {
        default: 'bg-card text-card-foreground',
        destructive: 'text-destructive bg-card [&>svg]:text-current *:data-[slot=alert-description]:text-destructive/90',
        success: 'text-success bg-card [&>svg]:text-current *:data-[slot=alert-description]:text-success/90',
        warning: 'text-warning bg-card [&>svg]:text-current *:data-[slot=alert-description]:text-warning/90',
        info: 'text-info bg-card [&>svg]:text-current *:data-[slot=alert-description]:text-info/90',
        'destructive-filled': 'text-destructive bg-destructive/10 border-destructive',
        'success-filled': 'text-success bg-success/10 border-success',
        'warning-filled': 'text-warning bg-warning/10 border-warning',
        'info-filled': 'text-info bg-info/10 border-info',
      },
    },
    defaultVariants: { variant: 'default' },
  },
);

export type AlertVariants = VariantProps<typeof alertVariants>;
