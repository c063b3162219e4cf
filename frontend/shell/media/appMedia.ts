// Media files of our own origin for <video> and <audio>. The web view's media player has no
// reader for the application's scheme (the clip fails with "format error"), so a file of our
// origin is read once and played from a blob address; anything else is used as it is.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue';

// The media element's readyState and networkState values.
const HAVE_CURRENT_DATA = 2;
const NETWORK_EMPTY = 0;
const NETWORK_NO_SOURCE = 3;

/**
 * Past its start-up: the player has its first frame, has failed, or has no source. A player whose
 * file is all read (networkState idle) may still be setting up its decoder.
 */
function settled(element: HTMLMediaElement): boolean {
  return element.readyState >= HAVE_CURRENT_DATA || element.error != null
    || element.networkState === NETWORK_EMPTY || element.networkState === NETWORK_NO_SOURCE;
}

const SETTLE_EVENTS = ['loadeddata', 'error', 'abort', 'emptied'] as const;
const SETTLE_LIMIT_MS = 15_000;

/**
 * Lets a media element's player go: a removed element keeps its decoding pipeline (threads,
 * buffers of every frame size) until it is collected, unless its source is emptied first.
 * A player still starting up is left to reach its first frame (or fail) before it is emptied:
 * the web view's player deadlocks its page when its pipeline is stopped while the decoder's
 * threads are still being set up, and the window then freezes for good.
 */
export function emptyMedia(element: HTMLMediaElement): void {
  if (!settled(element)) {
    const later = () => {
      clearTimeout(timer);
      for (const name of SETTLE_EVENTS) element.removeEventListener(name, later);
      release(element);
    };
    const timer = setTimeout(later, SETTLE_LIMIT_MS);
    for (const name of SETTLE_EVENTS) element.addEventListener(name, later);
    return;
  }
  release(element);
}

// A blob address is made for one element and goes with its player.
function release(element: HTMLMediaElement): void {
  const address = element.getAttribute('src');
  element.pause();
  element.removeAttribute('src');
  for (const source of element.querySelectorAll('source')) source.remove();
  element.load();
  if (address?.startsWith('blob:')) URL.revokeObjectURL(address);
}

/** Whether `path` names a file of our own origin, which the player cannot read by itself. */
function ownFile(path: string): boolean {
  return path.startsWith('/') && typeof location !== 'undefined' && location.protocol.startsWith('tabulexa');
}

/**
 * The address to play `path` from. Given the element that plays it, that element's player is
 * emptied when the element is replaced or removed and when the component goes.
 */
export function useAppMedia(path: () => string | null | undefined,
  element?: Ref<HTMLMediaElement | null | undefined>): Ref<string | undefined> {
  // An own file is given to the element only as its blob address: a first player started on the
  // address it cannot read would be torn down while it starts up.
  const first = path();
  const source = ref<string | undefined>(first && !ownFile(first) ? first : undefined);
  let blobUrl: string | null = null;
  let asked = 0;

  // The blob address not (or no longer) in an element's hands; the element's goes with its player.
  function revoke(): void {
    if (blobUrl && element?.value?.getAttribute('src') !== blobUrl) URL.revokeObjectURL(blobUrl);
    blobUrl = null;
  }

  watch(path, async (value) => {
    const ticket = ++asked;
    revoke();
    source.value = value && !ownFile(value) ? value : undefined;
    if (!value || !ownFile(value)) return;
    try {
      const response = await fetch(value);
      if (!response.ok) return;
      const blob = await response.blob();
      if (ticket !== asked) return;
      blobUrl = URL.createObjectURL(blob);
      source.value = blobUrl;
    } catch (error) {
      console.error('Failed to read the media file:', value, error);
    }
  }, { immediate: true });

  if (element) {
    watch(element, (now, before) => { if (before && before !== now) emptyMedia(before); }, { flush: 'sync' });
  }

  onBeforeUnmount(() => {
    asked += 1;
    if (element?.value) emptyMedia(element.value);
    revoke();
  });
  return source;
}
