// One frame clock for the brand panel's animations. Each drawn frame costs the page a rendering
// pass whatever it changes, so every animation of the panel draws in the same frames, at most
// FRAME_MS apart, and only while the page can be seen and the user has not asked for reduced
// motion.
export const FRAME_MS = 1000 / 12;

/** Called with the frame's time; with Infinity when motion stops (animations then jump to their end). */
export type FrameTick = (now: number) => void;

const ticks = new Set<FrameTick>();
let timer: ReturnType<typeof setTimeout> | undefined;
let frame = 0;
let reduced: MediaQueryList | undefined;
let watching = false;

/** False while the page is hidden (a minimised or covered window) or motion is unwelcome. */
export function motionAllowed(): boolean {
  return !document.hidden && !(watching ? reduced : reducedMotionQuery())?.matches;
}

function reducedMotionQuery(): MediaQueryList | undefined {
  return typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-reduced-motion: reduce)') : undefined;
}

function run(now: number): void {
  frame = 0;
  for (const tick of [...ticks]) tick(now);
  schedule();
}

function schedule(): void {
  if (ticks.size === 0 || !motionAllowed() || timer !== undefined || frame !== 0) return;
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

function update(): void {
  if (motionAllowed()) {
    schedule();
    return;
  }
  halt();
  for (const tick of [...ticks]) tick(Number.POSITIVE_INFINITY);
}

function watch(on: boolean): void {
  if (on === watching) return;
  watching = on;
  if (on) {
    reduced = reducedMotionQuery();
    reduced?.addEventListener('change', update);
    document.addEventListener('visibilitychange', update);
  } else {
    reduced?.removeEventListener('change', update);
    document.removeEventListener('visibilitychange', update);
    reduced = undefined;
  }
}

/** Calls `tick` on every frame of the clock until the returned function is called. */
export function onFrame(tick: FrameTick): () => void {
  watch(true);
  ticks.add(tick);
  schedule();
  return () => {
    ticks.delete(tick);
    if (ticks.size > 0) return;
    halt();
    watch(false);
  };
}
