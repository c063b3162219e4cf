// One frame clock for the brand panel's animations. Each drawn frame costs the page a rendering
// pass whatever it changes, so every animation of the panel draws in the same frames, at most
// FRAME_MS apart, and only while the page can be seen and the user has not asked for reduced
// motion. After REST_MS without pointer or key input (BLUR_REST_MS once the window has lost the
// focus, FIRST_REST_MS from the start while no input has come at all: the panel's intro) the panel
// comes to rest: what must finish (a word mid-flip) plays to its end, the rest stands still, and
// no frame is drawn until the next input.
export const FRAME_MS = 1000 / 12;
export const REST_MS = 25_000;
export const BLUR_REST_MS = 5_000;
export const FIRST_REST_MS = 2_000;

/** Called with the frame's time; with Infinity when motion stops (animations then jump to their end). */
export type FrameTick = (now: number) => void;

export interface FrameOptions {
  /** Goes on to its end when the panel comes to rest; otherwise it stands still at rest. */
  finishes?: boolean;
}

const ticks = new Map<FrameTick, boolean>();
const wakers = new Set<() => void>();
const inputEvents = ['pointerdown', 'pointermove', 'keydown', 'wheel'] as const;
let timer: ReturnType<typeof setTimeout> | undefined;
let frame = 0;
let reduced: MediaQueryList | undefined;
let watching = false;
let asleep = false;
let focused = true;
let restAt = 0;
let restTimer: ReturnType<typeof setTimeout> | undefined;

/** False while the page is hidden (a minimised or covered window) or motion is unwelcome. */
export function motionAllowed(): boolean {
  return !document.hidden && !(watching ? reduced : reducedMotionQuery())?.matches;
}

/** True while the panel rests for want of input, or nobody can see it. */
export function panelResting(): boolean {
  return (watching && asleep) || document.hidden;
}

function reducedMotionQuery(): MediaQueryList | undefined {
  return typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-reduced-motion: reduce)') : undefined;
}

/** The ticks that run now: at rest only those that finish. */
function due(): FrameTick[] {
  const out: FrameTick[] = [];
  for (const [tick, finishes] of ticks) if (finishes || !asleep) out.push(tick);
  return out;
}

function anyDue(): boolean {
  for (const finishes of ticks.values()) if (finishes || !asleep) return true;
  return false;
}

function run(now: number): void {
  frame = 0;
  for (const tick of due()) tick(now);
  schedule();
}

function schedule(): void {
  if (!motionAllowed() || timer !== undefined || frame !== 0 || !anyDue()) return;
  timer = setTimeout(() => {
    timer = undefined;
    frame = requestAnimationFrame(run);
  }, FRAME_MS);
}

function halt(): void {
  clearTimeout(timer);
  cancelAnimationFrame(frame);
  timer = undefined;
  frame = 0;
}

function armRest(): void {
  clearTimeout(restTimer);
  restTimer = setTimeout(checkRest, Math.max(0, restAt - performance.now()));
}

// Input only moves the deadline; the one timer looks again when it fires.
function checkRest(): void {
  restTimer = undefined;
  if (restAt > performance.now()) {
    armRest();
    return;
  }
  asleep = true;
  // Hidden or without motion, every animation has had its end already.
  if (motionAllowed()) for (const [tick, finishes] of [...ticks]) if (!finishes) tick(Number.POSITIVE_INFINITY);
  if (!anyDue()) halt();
}

function noteInput(): void {
  restAt = performance.now() + (focused ? REST_MS : BLUR_REST_MS);
  if (restTimer === undefined) armRest();
  if (!asleep) return;
  asleep = false;
  schedule();
  resumed();
}

function resumed(): void {
  for (const wake of [...wakers]) wake();
}

function onFocus(): void {
  focused = true;
  noteInput();
}

function onBlur(): void {
  focused = false;
  restAt = Math.min(restAt, performance.now() + BLUR_REST_MS);
  if (!asleep) armRest();
}

// A page shown again counts as the user's return.
function update(): void {
  if (!document.hidden) {
    const wasAsleep = asleep;
    noteInput();
    if (!wasAsleep) resumed();
  }
  if (motionAllowed()) {
    schedule();
    return;
  }
  halt();
  for (const tick of [...ticks.keys()]) tick(Number.POSITIVE_INFINITY);
}

function watch(on: boolean): void {
  if (on === watching) return;
  watching = on;
  if (on) {
    reduced = reducedMotionQuery();
    reduced?.addEventListener('change', update);
    document.addEventListener('visibilitychange', update);
    for (const name of inputEvents) window.addEventListener(name, noteInput, { capture: true, passive: true });
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    asleep = false;
    focused = true;
    restAt = performance.now() + FIRST_REST_MS;
    armRest();
  } else {
    reduced?.removeEventListener('change', update);
    document.removeEventListener('visibilitychange', update);
    for (const name of inputEvents) window.removeEventListener(name, noteInput, { capture: true });
    window.removeEventListener('focus', onFocus);
    window.removeEventListener('blur', onBlur);
    reduced = undefined;
    clearTimeout(restTimer);
    restTimer = undefined;
    halt();
  }
}

function release(): void {
  if (ticks.size === 0 && wakers.size === 0) watch(false);
  else if (!anyDue()) halt();
}

/** Calls `tick` on every frame of the clock until the returned function is called. */
export function onFrame(tick: FrameTick, options: FrameOptions = {}): () => void {
  watch(true);
  ticks.set(tick, options.finishes ?? false);
  schedule();
  return () => {
    ticks.delete(tick);
    release();
  };
}

/** Calls `wake` each time the panel wakes from rest, until the returned function is called. */
export function onWake(wake: () => void): () => void {
  watch(true);
  wakers.add(wake);
  return () => {
    wakers.delete(wake);
    release();
  };
}
