// The drifting particles of the sign-in brand panel.
export interface SparkleOptions {
  minSize: number;
  maxSize: number;
  speed: number;
  particleDensity: number;
}

export interface Particle {
  x: number;
  y: number;
  size: number;
  dx: number;
  dy: number;
  phase: number;
  opacity: number;
}

export const PHASE_STEP = 0.015;

/** The particles move one step per 1/60 s, whatever the drawing rate. */
export const STEP_MS = 1000 / 60;
/** After a long stall (a hidden page, a busy one) the field catches up no further. */
export const MAX_STEPS_PER_FRAME = 8;

/** Whole steps due after `elapsedMs`, and the time left over for the next frame. */
export function stepsDue(elapsedMs: number): { steps: number; leftMs: number } {
  const steps = Math.floor(elapsedMs / STEP_MS + 1e-9);
  if (steps > MAX_STEPS_PER_FRAME) return { steps: MAX_STEPS_PER_FRAME, leftMs: 0 };
  return { steps, leftMs: Math.max(0, elapsedMs - steps * STEP_MS) };
}

export function makeParticles(o: SparkleOptions, random: () => number = Math.random): Particle[] {
  const particles: Particle[] = [];
  for (let i = 0; i < o.particleDensity; i++) {
    const f = 0.7 + random() * 0.3;
    particles.push({
      x: random() * 100,
      y: random() * 100,
      size: o.minSize + random() * (o.maxSize - o.minSize),
      dx: (random() - 0.5) * 0.05 * f * o.speed,
      dy: ((random() - 0.5) * 0.05 - 0.015) * f * o.speed,
      phase: random() * Math.PI * 2,
      opacity: 0.3,
    });
  }
  return particles;
}

function wrap(value: number): number {
  if (value < -2) return 102;
  if (value > 102) return -2;
  return value;
}

/** One animation frame: move, wrap at the edges, advance the twinkle. */
export function stepParticle(p: Particle): void {
  p.x = wrap(p.x + p.dx);
  p.y = wrap(p.y + p.dy);
  p.phase = (p.phase + PHASE_STEP) % (Math.PI * 2);
  p.opacity = 0.3 + (Math.sin(p.phase) * 0.3 + 0.3);
}

/** The colour followed by two lower-case hexadecimal digits of the opacity. */
export function particleFill(color: string, opacity: number): string {
  return color + Math.floor(opacity * 255).toString(16).padStart(2, '0');
}
