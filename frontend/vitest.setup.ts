// A wait in a unit test gives up after 10 s unless it says otherwise, not vitest's 1 s: the
// machines that run these are shared and often busy (a view loaded on first use has taken over 1 s
// there), and a limit here is for catching a wait that never ends, not a slow one.
import { vi } from 'vitest';

const WAIT_MS = 10_000;
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: WAIT_MS, ...options })) as typeof vi.waitFor;
