// Form state for the sign-in pages: values as typed, the messages shown per field,
// validation on every change of a field and of all fields on submit.
import { computed, reactive, ref } from 'vue';
import type { FieldErrors, FormValues } from './rules';

export interface RuleFormOptions<F extends string> {
  /** Values at start; a field left out is absent until typed into. */
  initial?: FormValues<F>;
  /** Fields whose message is refreshed too when the key field changes. */
  linked?: Partial<Record<F, F[]>>;
}

export function useRuleForm<F extends string>(validate: (values: FormValues<F>) => FieldErrors<F>, options: RuleFormOptions<F> = {}) {
  const values = reactive<FormValues<F>>({ ...(options.initial ?? {}) }) as FormValues<F>;
  const errors = reactive<FieldErrors<F>>({}) as FieldErrors<F>;
  const touched = new Set<F>();
  const submitting = ref(false);
  const busy = computed(() => submitting.value);

  function show(field: F, all: FieldErrors<F>): void {
    if (all[field] === undefined) delete errors[field];
    else errors[field] = all[field];
  }

  /** A change of one field: store it and show that field's message. */
  function change(field: F, value: unknown): void {
    values[field] = value;
    touched.add(field);
    const all = validate(values);
    show(field, all);
    for (const other of options.linked?.[field] ?? []) if (touched.has(other)) show(other, all);
  }

  /** Tests every field and shows every message; true when all pass. */
  function validateAll(): boolean {
    const all = validate(values);
    for (const key of Object.keys(errors) as F[]) delete errors[key];
    Object.assign(errors, all);
    return Object.keys(all).length === 0;
  }

  /** Sets messages from a reply (the form's own fields only). */
  function setErrors(next: FieldErrors<F>): void {
    Object.assign(errors, next);
  }

  /** Validates all fields, then runs the handler unless a rule fails; busy meanwhile. */
  async function submit(handler: (values: FormValues<F>) => Promise<void> | void): Promise<boolean> {
    if (submitting.value) return false;
    submitting.value = true;
    try {
      if (!validateAll()) return false;
      await handler({ ...values });
      return true;
    } finally {
      submitting.value = false;
    }
  }

  return { values, errors, busy, change, validateAll, setErrors, submit };
}

export type RuleForm<F extends string> = ReturnType<typeof useRuleForm<F>>;
