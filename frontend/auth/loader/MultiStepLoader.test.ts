import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import { registerIcons } from '@/shell/icons';
import MultiStepLoader from './MultiStepLoader.vue';
import { LoaderRun, type LoaderStep, type RunStep } from './run';

await registerIcons();

beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => { vi.useRealTimers(); vi.restoreAllMocks(); });

function recorder() {
  const log: string[] = [];
  const events = {
    changes: [] as number[],
    completed: 0,
    failed: null as RunStep[] | null,
    stateChange: (i: number) => { events.changes.push(i); log.push(`state ${i}`); },
    complete: () => { events.completed += 1; log.push('complete'); },
    hasError: (steps: RunStep[]) => { events.failed = steps; log.push('has-error'); },
  };
  return { log, events };
}

const step = (text: string, action?: () => unknown, extra: Partial<LoaderStep> = {}): LoaderStep =>
  ({ text, afterText: `${text} done`, errorText: `${text} failed`, action, ...extra });

describe('the loader run', () => {
  it('waits before each action, runs them one after another in order, then completes', async () => {
    const { log, events } = recorder();
    const started: number[] = [];
    const t0 = Date.now();
    const steps = [1, 2, 3].map((n) => step(`s${n}`, async () => {
      started.push(Date.now() - t0);
      log.push(`run ${n}`);
      await new Promise((r) => setTimeout(r, 100));
    }));
    new LoaderRun(steps, 350, events).start();
    await vi.advanceTimersByTimeAsync(349);
    expect(started).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    // each wait begins once the previous action has finished
    expect(started).toEqual([350, 800, 1250]);
    expect(log).toEqual(['run 1', 'state 1', 'run 2', 'state 2', 'run 3', 'complete']);
    expect(events.failed).toBeNull();
  });

  it.each([
    ['a step duration of its own', 1000, 1000],
    ['a duration of 0: the default', 0, 350],
    ['no duration: the default', undefined, 350],
  ])('%s', async (_name, duration, wait) => {
    const action = vi.fn();
    new LoaderRun([step('only', action, { duration })], 350, recorder().events).start();
    await vi.advanceTimersByTimeAsync(wait - 1);
    expect(action).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(action).toHaveBeenCalledOnce();
  });

  it.each([
    ['only the first of five fails', [1], ['s2', 's3', 's4', 's5', 's1']],
    ['the second and fourth fail', [2, 4], ['s1', 's3', 's5', 's2', 's4']],
    ['every step fails', [1, 2, 3, 4, 5], ['s1', 's2', 's3', 's4', 's5']],
  ])('%s: the run goes on and reports the failed steps last', async (_name, failing, order) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ran: number[] = [];
    const { events } = recorder();
    const steps = [1, 2, 3, 4, 5].map((n) => step(`s${n}`, () => {
      ran.push(n);
      if (failing.includes(n)) throw new Error(`boom ${n}`);
    }));
    new LoaderRun(steps, 350, events).start();
    await vi.advanceTimersByTimeAsync(5 * 350);
    expect(ran).toEqual([1, 2, 3, 4, 5]);
    expect(events.completed).toBe(0);
    expect(events.failed!.map((s) => s.text)).toEqual(order);
    expect(events.failed!.filter((s) => s.hasError).map((s) => s.text)).toEqual(failing.map((n) => `s${n}`));
    expect(errors).toHaveBeenCalledWith('Step action failed:', expect.any(Error));
  });

  it('works on copies: later changes to the given steps do not reach the run', async () => {
    const { events } = recorder();
    const steps = [step('a', () => { throw new Error('x'); }), step('b')];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    new LoaderRun(steps, 10, events).start();
    steps[1].text = 'changed';
    await vi.advanceTimersByTimeAsync(20);
    expect(events.failed!.map((s) => s.text)).toEqual(['b', 'a']);
    expect(steps[0]).not.toHaveProperty('hasError');
  });

  it('an empty list never emits anything', async () => {
    const { log } = recorder();
    new LoaderRun([], 10, recorder().events).start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(log).toEqual([]);
  });

  it('stop cancels the pending wait', async () => {
    const action = vi.fn();
    const run = new LoaderRun([step('a', action)], 100, recorder().events);
    run.start();
    run.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(action).not.toHaveBeenCalled();
  });
});

describe('MultiStepLoader', () => {
  const rows = (w: ReturnType<typeof mount>) => w.findAll('[data-loader-row]').map((r) => ({
    text: r.find('span').text(),
    state: r.attributes('data-step-state'),
    line: r.find('[data-step-line]').exists() ? r.find('[data-step-line]').text() : null,
  }));

  it('shows nothing for an empty list, and no close button with preventClose', async () => {
    const empty = mount(MultiStepLoader, { props: { steps: [], loading: true } });
    expect(empty.find('[data-loader]').exists()).toBe(false);
    const kept = mount(MultiStepLoader, { props: { steps: [step('a')], loading: true, preventClose: true } });
    expect(kept.find('[data-loader]').exists()).toBe(true);
    expect(kept.find('[data-loader-close]').exists()).toBe(false);
    const closable = mount(MultiStepLoader, { props: { steps: [step('a')], loading: true } });
    await closable.find('[data-loader-close]').trigger('click');
    expect(closable.emitted('close')).toHaveLength(1);
  });

  it('starts when loading turns on and ends with the failed steps last, crosses with their error lines', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const steps = [
      step('one', () => { throw new Error('x'); }),
      step('two'),
      step('three', () => { throw new Error('y'); }, { afterText: undefined }),
    ];
    const w = mount(MultiStepLoader, { props: { steps, loading: false, defaultDuration: 350 } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.emitted('state-change')).toBeUndefined();
    await w.setProps({ loading: true });
    expect(rows(w).map((r) => r.state)).toEqual(['current', 'pending', 'pending']);
    await vi.advanceTimersByTimeAsync(350);
    await nextTick();
    expect(rows(w)[0]).toEqual({ text: 'one', state: 'failed', line: 'one failed' });
    expect(rows(w)[1].state).toBe('current');
    await vi.advanceTimersByTimeAsync(700);
    await nextTick();
    expect(w.emitted('state-change')).toEqual([[1], [2]]);
    expect(w.emitted('complete')).toBeUndefined();
    const reported = w.emitted('has-error')![0][0] as RunStep[];
    expect(reported.map((s) => s.text)).toEqual(['two', 'one', 'three']);
    // a failed step without afterText shows the cross and no line
    expect(rows(w)).toEqual([
      { text: 'two', state: 'done', line: 'two done' },
      { text: 'one', state: 'failed', line: 'one failed' },
      { text: 'three', state: 'failed', line: null },
    ]);
  });

  it('emits complete, not has-error, when no step fails; removal cancels a pending wait', async () => {
    const w = mount(MultiStepLoader, { props: { steps: [step('a'), step('b')], loading: true, defaultDuration: 350 } });
    await vi.advanceTimersByTimeAsync(700);
    expect(w.emitted('complete')).toHaveLength(1);
    expect(w.emitted('has-error')).toBeUndefined();

    const action = vi.fn();
    const gone = mount(MultiStepLoader, { props: { steps: [step('a', action)], loading: true, defaultDuration: 350 } });
    gone.unmount();
    await vi.advanceTimersByTimeAsync(1000);
    expect(action).not.toHaveBeenCalled();
  });
});
