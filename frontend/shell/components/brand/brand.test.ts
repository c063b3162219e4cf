import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import FlipWords from './FlipWords.vue';
import { BLUR_REST_MS, FIRST_REST_MS, FRAME_MS, onFrame, REST_MS } from './brandClock';
import { enterLengthMs, leaveLook, letterLook, nextWord } from './flipWords';
import { makeParticles, MAX_STEPS_PER_FRAME, particleFill, stepParticle, stepsDue, type Particle } from './sparkles';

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

describe('brand frame clock', () => {
  let hidden = false;
  let reduced: { matches: boolean; listeners: (() => void)[] };

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    hidden = false;
    reduced = { matches: false, listeners: [] };
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    vi.stubGlobal('matchMedia', (query: string) => ({
      media: query,
      get matches() { return reduced.matches; },
      addEventListener: (_: string, fn: () => void) => reduced.listeners.push(fn),
      removeEventListener: (_: string, fn: () => void) => { reduced.listeners = reduced.listeners.filter((l) => l !== fn); },
    }));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    delete (document as { hidden?: boolean }).hidden;
  });

  const setHidden = (value: boolean) => { hidden = value; document.dispatchEvent(new Event('visibilitychange')); };
  const setReduced = (value: boolean) => { reduced.matches = value; for (const fn of [...reduced.listeners]) fn(); };
  const input = (type = 'pointermove') => window.dispatchEvent(new Event(type));

  it('draws a few frames a second, none while the page is hidden, and goes on when it shows again', () => {
    const frames: number[] = [];
    const stop = onFrame((now) => frames.push(now));
    vi.advanceTimersByTime(1000);
    expect(frames.length).toBeGreaterThanOrEqual(8);
    expect(frames.length).toBeLessThanOrEqual(Math.ceil(1000 / FRAME_MS));
    setHidden(true);
    expect(frames.at(-1)).toBe(Number.POSITIVE_INFINITY);
    const whenHidden = frames.length;
    vi.advanceTimersByTime(5000);
    expect(frames).toHaveLength(whenHidden);
    setHidden(false);
    vi.advanceTimersByTime(1000);
    expect(frames.length).toBeGreaterThan(whenHidden + 5);
    stop();
    const stopped = frames.length;
    vi.advanceTimersByTime(1000);
    expect(frames).toHaveLength(stopped);
  });

  it('stands still while reduced motion is asked for', () => {
    reduced.matches = true;
    const frames: number[] = [];
    const stop = onFrame((now) => frames.push(now));
    vi.advanceTimersByTime(2000);
    expect(frames).toEqual([]);
    setReduced(false);
    vi.advanceTimersByTime(1000);
    expect(frames.length).toBeGreaterThan(5);
    setReduced(true);
    const count = frames.length;
    vi.advanceTimersByTime(1000);
    expect(frames).toHaveLength(count);
    stop();
  });

  it('left alone from the start, rests once its intro is over, and wakes on input', () => {
    const frames: number[] = [];
    const stop = onFrame((now) => frames.push(now));
    vi.advanceTimersByTime(FIRST_REST_MS - 200);
    expect(frames.filter(Number.isFinite).length).toBeGreaterThan(((FIRST_REST_MS - 200) / FRAME_MS) * 0.8);
    expect(frames).not.toContain(Number.POSITIVE_INFINITY);
    vi.advanceTimersByTime(200 + FRAME_MS);
    expect(frames.at(-1)).toBe(Number.POSITIVE_INFINITY);
    const atRest = frames.length;
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(60_000);
    expect(frames).toHaveLength(atRest);
    input();
    vi.advanceTimersByTime(FIRST_REST_MS + 1000);
    expect(frames.length).toBeGreaterThan(atRest + ((FIRST_REST_MS + 1000) / FRAME_MS) * 0.8);
    expect(frames.at(-1)).not.toBe(Number.POSITIVE_INFINITY);
    stop();
  });

  it('comes to rest after a while without input, then sets no timer at all, and wakes on input', () => {
    const frames: number[] = [];
    const stop = onFrame((now) => frames.push(now));
    input();
    vi.advanceTimersByTime(REST_MS - 5000);
    input('keydown'); // postpones the rest
    vi.advanceTimersByTime(REST_MS - 1000);
    const beforeRest = frames.filter(Number.isFinite).length;
    expect(beforeRest).toBeGreaterThan(((2 * REST_MS - 6000) / FRAME_MS) * 0.8);
    expect(frames).not.toContain(Number.POSITIVE_INFINITY);
    vi.advanceTimersByTime(1000 + FRAME_MS);
    expect(frames.at(-1)).toBe(Number.POSITIVE_INFINITY);
    const atRest = frames.length;
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(60_000);
    expect(frames).toHaveLength(atRest);
    input();
    vi.advanceTimersByTime(1000);
    expect(frames.length).toBeGreaterThan(atRest + 5);
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rests soon once the window has lost the focus, and wakes when it comes back', () => {
    const frames: number[] = [];
    const stop = onFrame((now) => frames.push(now));
    input();
    vi.advanceTimersByTime(1000);
    window.dispatchEvent(new Event('blur'));
    vi.advanceTimersByTime(BLUR_REST_MS + FRAME_MS);
    expect(frames.at(-1)).toBe(Number.POSITIVE_INFINITY);
    const atRest = frames.length;
    window.dispatchEvent(new Event('focus'));
    vi.advanceTimersByTime(BLUR_REST_MS + 1000);
    expect(frames.length).toBeGreaterThan(atRest + (BLUR_REST_MS / FRAME_MS) * 0.8);
    expect(frames.at(-1)).not.toBe(Number.POSITIVE_INFINITY);
    stop();
  });

  it('the field takes the steps due whatever the drawing rate, and no more than a few after a stall', () => {
    expect(stepsDue(0)).toEqual({ steps: 0, leftMs: 0 });
    expect(stepsDue(FRAME_MS).steps).toBe(5);
    expect(stepsDue(FRAME_MS).leftMs).toBeCloseTo(0, 6);
    expect(stepsDue(25).steps).toBe(1);
    expect(stepsDue(25).leftMs).toBeCloseTo(25 - 1000 / 60, 6);
    expect(stepsDue(60_000)).toEqual({ steps: MAX_STEPS_PER_FRAME, leftMs: 0 });
  });

  it('flip words: shown for the duration, leaving, the next word entering, then at rest with no filter', async () => {
    const wrapper = mount(FlipWords, { props: { words: ['Ανάλυση', 'Ευφυΐα'], duration: 3000 } });
    input();
    const root = () => wrapper.get('[data-slot=flip-words]');
    expect(root().attributes('data-phase')).toBe('shown');
    vi.advanceTimersByTime(3000 + 300);
    await wrapper.vm.$nextTick();
    expect(root().attributes('data-phase')).toBe('leaving');
    expect(root().text()).toBe('Ανάλυση');
    expect(root().attributes('style')).toContain('blur(');
    vi.advanceTimersByTime(400);
    await wrapper.vm.$nextTick();
    expect(root().attributes('data-phase')).toBe('entering');
    expect(root().text()).toBe('Ευφυΐα');
    vi.advanceTimersByTime(800);
    await wrapper.vm.$nextTick();
    expect(root().attributes('data-phase')).toBe('shown');
    expect(wrapper.html()).not.toContain('blur(');
    expect(wrapper.emitted('animationComplete')).toHaveLength(1);
    expect(wrapper.emitted('animationStart')).toHaveLength(1);
    wrapper.unmount();
  });

  it('flip words: a flip under way at rest plays to its end, the next waits for input; hidden, the word stays', async () => {
    const wrapper = mount(FlipWords, { props: { words: ['Ανάλυση', 'Ευφυΐα', 'Ακρίβεια'], duration: 3000 } });
    input();
    const root = () => wrapper.get('[data-slot=flip-words]');
    const field = onFrame(() => undefined);
    const phase = () => root().attributes('data-phase');
    const until = async (what: string) => {
      for (let i = 0; i < 1000 && phase() !== what; i++) {
        vi.advanceTimersByTime(FRAME_MS / 4);
        await wrapper.vm.$nextTick();
      }
      return performance.now();
    };
    // The flips keep their beat: an input placed so that the rest comes 150 ms into a leave.
    await until('leaving');
    await until('shown');
    const first = await until('leaving');
    await until('shown');
    const second = await until('leaving');
    const cycle = second - first;
    const restAt = second + Math.ceil((performance.now() + REST_MS - second) / cycle + 0.1) * cycle + 150;
    vi.advanceTimersByTime(restAt - REST_MS - performance.now());
    input('keydown');
    vi.advanceTimersByTime(REST_MS + FRAME_MS);
    await wrapper.vm.$nextTick();
    expect(phase()).toBe('leaving');
    const leaving = root().text();
    await until('shown');
    expect(performance.now() - restAt).toBeLessThan(2000);
    expect(wrapper.html()).not.toContain('blur(');
    const shown = root().text();
    expect(shown).not.toBe(leaving);
    vi.advanceTimersByTime(60_000);
    await wrapper.vm.$nextTick();
    expect(root().text()).toBe(shown);
    expect(vi.getTimerCount()).toBe(0);
    input('pointerdown');
    vi.advanceTimersByTime(3000 + FRAME_MS);
    await wrapper.vm.$nextTick();
    expect(phase()).toBe('leaving');
    await until('shown');
    expect(root().text()).not.toBe(shown);
    const beforeHiding = root().text();
    setHidden(true);
    vi.advanceTimersByTime(20_000);
    await wrapper.vm.$nextTick();
    expect(root().text()).toBe(beforeHiding);
    setHidden(false);
    vi.advanceTimersByTime(3000 + FRAME_MS);
    await wrapper.vm.$nextTick();
    expect(phase()).toBe('leaving');
    field();
    wrapper.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('flip words change without an animation while reduced motion is asked for', async () => {
    reduced.matches = true;
    const wrapper = mount(FlipWords, { props: { words: ['Ανάλυση', 'Ευφυΐα'], duration: 3000 } });
    input();
    vi.advanceTimersByTime(3000);
    await wrapper.vm.$nextTick();
    expect(wrapper.get('[data-slot=flip-words]').attributes('data-phase')).toBe('shown');
    expect(wrapper.text()).toBe('Ευφυΐα');
    expect(wrapper.html()).not.toContain('style=');
    wrapper.unmount();
  });

  it('flip word looks: the leave ends twice as large, blurred and gone; a letter waits for its turn', () => {
    expect(leaveLook(0)).toEqual({ opacity: '1', transform: 'scale(1)', filter: 'blur(0px)' });
    expect(leaveLook(600)).toEqual({ opacity: '0', transform: 'scale(2)', filter: 'blur(8px)' });
    expect(letterLook(290, 1, 0)).toMatchObject({ opacity: '0', filter: 'blur(8px)' });
    expect(letterLook(1000, 1, 3)).toEqual({});
    expect(enterLengthMs([7])).toBe(600);
    expect(enterLengthMs([3, 10])).toBe(950);
  });
});
