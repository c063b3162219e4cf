// The step sequence behind the multi-step loader: one wait, then one action, step after step.
export interface LoaderStep {
  text: string;
  afterText?: string;
  errorText: string;
  action?: () => Promise<unknown> | unknown;
  /** Wait before the action in ms; absent or 0: the loader's default. */
  duration?: number;
  /** How long the action may take in ms; past it the step fails and the run goes on. Absent: no limit. */
  timeLimit?: number;
}

export interface RunStep extends LoaderStep {
  hasError: boolean;
}

export interface RunEvents {
  stateChange(index: number): void;
  complete(): void;
  hasError(steps: RunStep[]): void;
}

/** The steps with the failed ones moved last, each group in running order. */
export function failedLast(steps: RunStep[]): RunStep[] {
  return [...steps.filter((s) => !s.hasError), ...steps.filter((s) => s.hasError)];
}

function withinLimit(work: Promise<unknown>, limit: number | undefined): Promise<unknown> {
  if (limit === undefined) return work;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`step did not finish within ${limit} ms`)), limit);
    work.then(
      (value) => { clearTimeout(timer); resolve(value); },
      (error) => { clearTimeout(timer); reject(error); },
    );
  });
}

export class LoaderRun {
  readonly steps: RunStep[];
  current = 0;
  finished = false;
  failed = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private stopped = false;

  constructor(steps: readonly LoaderStep[], private readonly defaultDuration: number, private readonly events: RunEvents,
    private readonly onChange: () => void = () => undefined) {
    this.steps = steps.map((s) => ({ ...s, hasError: false }));
  }

  start(): void {
    this.stopped = false;
    this.schedule();
  }

  /** Cancels the pending wait; an action under way is not interrupted, but nothing follows it. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    const step = this.steps[this.current];
    if (!step || this.stopped) return;
    const wait = step.duration ? step.duration : this.defaultDuration;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.advance();
    }, wait);
  }

  private async advance(): Promise<void> {
    const step = this.steps[this.current];
    try {
      if (step.action) await withinLimit(Promise.resolve().then(step.action), step.timeLimit);
    } catch (error) {
      step.hasError = true;
      this.failed = true;
      console.error('Step action failed:', error);
    }
    if (this.stopped) return;
    if (this.current < this.steps.length - 1) {
      this.current += 1;
      this.onChange();
      this.events.stateChange(this.current);
      this.schedule();
      return;
    }
    this.finished = true;
    this.onChange();
    if (this.failed) this.events.hasError(failedLast(this.steps));
    else this.events.complete();
  }
}
