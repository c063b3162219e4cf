// Field checks with the web service's kind of messages: field name -> list of texts.
export type FieldErrors = Record<string, string[]>;

export class Checker {
  readonly errors: FieldErrors = {};
  constructor(private readonly body: Record<string, unknown>) {}

  private add(field: string, text: string): void {
    (this.errors[field] ??= []).push(text);
  }

  text(field: string): string | undefined {
    const value = this.body[field];
    return typeof value === 'string' ? value : undefined;
  }

  required(field: string): this {
    const value = this.text(field);
    if (value === undefined || value.trim() === '') this.add(field, `The ${field.replaceAll('_', ' ')} field is required.`);
    return this;
  }

  email(field: string): this {
    const value = this.text(field);
    if (value && !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(value)) {
      this.add(field, `The ${field.replaceAll('_', ' ')} field must be a valid email address.`);
    }
    return this;
  }

  minLength(field: string, min: number): this {
    const value = this.text(field);
    if (value !== undefined && value.length < min) {
      this.add(field, `The ${field.replaceAll('_', ' ')} field must be at least ${min} characters.`);
    }
    return this;
  }

  /** Optional text field; when present it must be a string. */
  optionalText(field: string): this {
    const value = this.body[field];
    if (value !== undefined && value !== null && typeof value !== 'string') {
      this.add(field, `The ${field.replaceAll('_', ' ')} field must be a string.`);
    }
    return this;
  }

  dataUrl(field: string): this {
    const value = this.body[field];
    if (value !== undefined && (typeof value !== 'string' || !/^data:image\/[a-z0-9.+-]+;base64,/i.test(value))) {
      this.add(field, `The ${field.replaceAll('_', ' ')} field must be an image.`);
    }
    return this;
  }

  fail(field: string, text: string): this {
    this.add(field, text);
    return this;
  }

  get ok(): boolean {
    return Object.keys(this.errors).length === 0;
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
