import { describe, expect, it } from 'vitest';
import { nextWord } from './flipWords';
import { makeParticles, particleFill, stepParticle, type Particle } from './sparkles';

const WORDS = ['Ανάλυση', 'Ευφυΐα', 'Ακρίβεια', 'Ταχύτητα', 'Έλεγχο'];

describe('flip words', () => {
  it.each([
    ['Ανάλυση', 'Ευφυΐα'],
    ['Ταχύτητα', 'Έλεγχο'],
    ['Έλεγχο', 'Ανάλυση'],
    ['κάτι άλλο', 'Ανάλυση'],
  ])('after "%s" comes "%s"', (shown, next) => {
    expect(nextWord(WORDS, shown)).toBe(next);
  });
});

describe('sparkles', () => {
  const particle = (over: Partial<Particle>): Particle => ({ x: 50, y: 50, size: 1, dx: 0, dy: 0, phase: 0, opacity: 0.3, ...over });

  it.each([
    ['drifting past the top re-enters at the bottom', { y: -1.99, dy: -0.02 }, { y: 102 }],
    ['drifting past the bottom re-enters at the top', { y: 101.99, dy: 0.02 }, { y: -2 }],
    ['drifting past the left edge re-enters at the right', { x: -1.99, dx: -0.02 }, { x: 102 }],
    ['inside the area it just moves', { x: 10, dx: 0.5 }, { x: 10.5 }],
  ])('a particle %s', (_name, start, expected) => {
    const p = particle(start);
    stepParticle(p);
    expect(p).toMatchObject(expected);
  });

  it('twinkles between 0.3 and 0.9 and wraps its phase', () => {
    const p = particle({ phase: Math.PI / 2 - 0.015 });
    stepParticle(p);
    expect(p.opacity).toBeCloseTo(0.9, 5);
    const q = particle({ phase: 2 * Math.PI - 0.01 });
    stepParticle(q);
    expect(q.phase).toBeCloseTo(0.005, 5);
  });

  it('makes the given number of particles within their ranges, drifting upwards on average', () => {
    const particles = makeParticles({ minSize: 0.4, maxSize: 1.4, speed: 4, particleDensity: 300 });
    expect(particles).toHaveLength(300);
    for (const p of particles) {
      expect(p.size).toBeGreaterThanOrEqual(0.4);
      expect(p.size).toBeLessThanOrEqual(1.4);
      expect(p.x).toBeGreaterThanOrEqual(0);
      expect(p.x).toBeLessThanOrEqual(100);
    }
    expect(particles.reduce((sum, p) => sum + p.dy, 0) / particles.length).toBeLessThan(0);
    const fixed = makeParticles({ minSize: 1, maxSize: 3, speed: 4, particleDensity: 1 }, () => 0.5);
    expect(fixed[0]).toMatchObject({ x: 50, y: 50, size: 2, dx: 0, phase: Math.PI });
    expect(fixed[0].dy).toBeCloseTo(-0.015 * 0.85 * 4, 10);
  });

  it.each([
    ['#FFFFFF', 0.9, '#FFFFFFe5'],
    ['#000000', 0.3, '#0000004c'],
    ['#ffffff', 0.03, '#ffffff07'],
  ])('%s at %f is drawn as %s', (color, opacity, fill) => {
    expect(particleFill(color, opacity)).toBe(fill);
  });
});
