// Media files of our own origin for <video> and <audio>. The web view's media player has no
// reader for the application's scheme (the clip fails with "format error"), so a file of our
// origin is read once and played from a blob address; anything else is used as it is.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue';

/**
 * Lets a media element's player go: a removed element keeps its decoding pipeline (threads,
 * buffers of every frame size) until it is collected, unless its source is emptied first.
 */
export function emptyMedia(element: HTMLMediaElement): void {
  element.pause();
  element.removeAttribute('src');
  for (const source of element.querySelectorAll('source')) source.remove();
  element.load();
}

/**
 * The address to play `path` from. Given the element that plays it, that element's player is
 * emptied when the element is replaced or removed and when the component goes.
 */
export function useAppMedia(path: () => string | null | undefined,
  element?: Ref<HTMLMediaElement | null | undefined>): Ref<string | undefined> {
  const source = ref<string | undefined>(path() ?? undefined);
  let blobUrl: string | null = null;
  let asked = 0;

  function release(): void {
    if (blobUrl) URL.revokeObjectURL(blobUrl);
    blobUrl = null;
  }

  watch(path, async (value) => {
    const ticket = ++asked;
    release();
    source.value = value ?? undefined;
    if (!value || !value.startsWith('/') || typeof location === 'undefined' || !location.protocol.startsWith('tabulexa')) return;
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
    release();
  });
  return source;
}
