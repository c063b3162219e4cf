// Customer windows and the knowledge-base window opened from this (the main) window.
import { defineStore } from 'pinia';
import { reactive, ref } from 'vue';
import { WEBSITE_URL } from '@/settings';
import { createWebviewWindow, WindowHandle, type WebviewWindowOptions } from '../native';
import { CLOSE_APP, emitCloseSubwindow } from '../events';
import { toast } from '../toast';
import { lentService } from './lentServices';

export const SLOT_LABELS = ['window-1', 'window-2', 'window-3', 'window-4', 'window-5'] as const;
export type SlotLabel = (typeof SLOT_LABELS)[number];
export const KNOWLEDGE_BASE_LABEL = 'knowledge-base-window';

export interface WindowSlot {
  isAvailable: boolean;
  url: string;
}

const ALREADY_OPEN = 'Το παράθυρο είναι ήδη ανοιχτό.';

function customerWindowOptions(url: string, title: string): WebviewWindowOptions {
  return {
    url,
    title: `${title} - Tabulexa`,
    width: 1920,
    height: 1080,
    minWidth: 1280,
    minHeight: 720,
    decorations: false,
    resizable: true,
    maximizable: true,
    minimizable: true,
    dragDropEnabled: true,
  };
}

function knowledgeBaseOptions(): WebviewWindowOptions {
  return {
    url: WEBSITE_URL,
    title: 'Tabulexa - Γνωσιακή Βάση',
    width: 1280,
    height: 720,
    minWidth: 1280,
    minHeight: 720,
    decorations: true,
    resizable: true,
    maximizable: true,
    minimizable: true,
    dragDropEnabled: true,
  };
}

/** Brings an existing window forward: a minimized one is maximized, any other focused. */
async function raise(handle: WindowHandle): Promise<void> {
  if (await handle.isMinimized()) await handle.maximize();
  else await handle.setFocus();
}

/** An in-app address resolved against this page, so that a path and its full form compare equal. */
function pageAddress(url: string): string {
  try {
    return new URL(url, window.location.href).href;
  } catch {
    return url;
  }
}

export const useWindowStore = defineStore('windowStore', () => {
  const windows = reactive(
    Object.fromEntries(SLOT_LABELS.map((label) => [label, { isAvailable: true, url: '' }])) as Record<SlotLabel, WindowSlot>,
  );
  const isKnowledgeBaseWindowOpen = ref(false);

  function releaseSlot(label: string): void {
    const slot = windows[label as SlotLabel];
    if (!slot) return;
    slot.isAvailable = true;
    slot.url = '';
  }

  async function openWindow(url: string, title = ''): Promise<void> {
    // A page is the same whether its address is given as a path or in full.
    const address = pageAddress(url);
    const open = SLOT_LABELS.find((label) => windows[label].url !== '' && pageAddress(windows[label].url) === address);
    if (open) {
      toast.info(ALREADY_OPEN);
      await raise(new WindowHandle(open)).catch((error) => console.error(error));
      return;
    }
    const label = SLOT_LABELS.find((l) => windows[l].isAvailable);
    if (!label) {
      toast.error('Αδυναμία ανοίγματος παραθύρου', {
        description: 'Έχετε φορτώσει το μέγιστο αριθμό παραθύρων που επιτρέπονται.',
      });
      return;
    }
    // Claim the slot before anything is awaited, so a second call sees it taken.
    windows[label].isAvailable = false;
    windows[label].url = url;

    const handle = new WindowHandle(label);
    const created = createWebviewWindow(label, customerWindowOptions(url, title));
    // The page's statements go out now, while the window starts; it takes their replies over.
    try {
      lentService('handEarlyLoad')(label, url);
    } catch (error) {
      console.error(error); // the window sends them itself
    }
    void handle.listen(CLOSE_APP, () => { void handle.destroy().catch(() => undefined); });
    void handle.onDestroyed(() => emitCloseSubwindow(label));
    created.catch((error) => {
      // A refused window will never report its destruction: give the slot back now,
      // unless it was taken again meanwhile.
      console.error(error);
      if (windows[label].url === url && !windows[label].isAvailable) releaseSlot(label);
    });
  }

  async function createKnowledgeBaseWindow(): Promise<void> {
    const handle = new WindowHandle(KNOWLEDGE_BASE_LABEL);
    if (isKnowledgeBaseWindowOpen.value) {
      toast.info(ALREADY_OPEN);
      await raise(handle).catch((error) => console.error(error));
      return;
    }
    isKnowledgeBaseWindowOpen.value = true;
    const created = createWebviewWindow(KNOWLEDGE_BASE_LABEL, knowledgeBaseOptions());
    const closed = () => { isKnowledgeBaseWindowOpen.value = false; };
    void handle.listen(CLOSE_APP, () => { void handle.destroy().catch(() => undefined); });
    void handle.onCloseRequested(closed);
    void handle.onDestroyed(closed);
    created.catch((error) => {
      console.error(error);
      closed();
    });
  }

  return { windows, isKnowledgeBaseWindowOpen, openWindow, createKnowledgeBaseWindow, releaseSlot };
});

export type WindowStore = ReturnType<typeof useWindowStore>;
