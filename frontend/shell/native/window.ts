// Handles on shell windows, addressed by label.
import { currentWindowLabel, invoke } from './core';
import { listen, once, type EventCallback, type UnlistenFn } from './event';

export interface WebviewWindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  decorations: boolean;
  resizable: boolean;
  maximizable: boolean;
  minimizable: boolean;
  dragDropEnabled: boolean;
}

/** Window notifications sent by the shell to the handles of one window. */
export const WINDOW_DESTROYED = 'tabulexa://destroyed';
export const WINDOW_CLOSE_REQUESTED = 'tabulexa://close-requested';
export const WINDOW_RESIZED = 'tabulexa://resize';

export class WindowHandle {
  constructor(readonly label: string) {}

  private command<T>(name: string): Promise<T> {
    return invoke<T>(`plugin:window|${name}`, { label: this.label });
  }

  isMinimized(): Promise<boolean> { return this.command('is_minimized'); }
  isMaximized(): Promise<boolean> { return this.command('is_maximized'); }
  maximize(): Promise<void> { return this.command('maximize'); }
  minimize(): Promise<void> { return this.command('minimize'); }
  toggleMaximize(): Promise<void> { return this.command('toggle_maximize'); }
  setFocus(): Promise<void> { return this.command('set_focus'); }
  close(): Promise<void> { return this.command('close'); }
  destroy(): Promise<void> { return this.command('destroy'); }
  startDragging(): Promise<void> { return this.command('start_dragging'); }
  setTitle(value: string): Promise<void> {
    return invoke('plugin:window|set_title', { label: this.label, value });
  }

  /** Listens to an event addressed to this window (or sent to every window). */
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, this.label);
  }

  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once<T>(event, handler, this.label);
  }

  onDestroyed(handler: () => void): Promise<UnlistenFn> {
    return this.once(WINDOW_DESTROYED, () => handler());
  }

  onCloseRequested(handler: () => void): Promise<UnlistenFn> {
    return this.listen(WINDOW_CLOSE_REQUESTED, () => handler());
  }

  /**
   * Takes this window's close requests over (the title bar's, the window manager's, Alt+F4):
   * `decide` runs for each, and the window is destroyed only when it answers true.
   */
  guardClose(decide: () => boolean): Promise<UnlistenFn> {
    return listen(WINDOW_CLOSE_REQUESTED, () => {
      let close = true;
      try {
        close = decide();
      } catch (error) {
        console.error(error);
      }
      if (close) void this.destroy().catch(() => undefined);
    }, this.label, true);
  }

  onResized(handler: (size: { width: number; height: number }) => void): Promise<UnlistenFn> {
    return this.listen<{ width: number; height: number }>(WINDOW_RESIZED, (e) => handler(e.payload));
  }
}

/** The handle of the window that runs this page. */
export function currentWindow(): WindowHandle {
  return new WindowHandle(currentWindowLabel());
}

/**
 * Asks the shell to create a top-level window with its own web view. Resolves once
 * the shell has answered; rejects when it refuses (for instance a label already open).
 */
export function createWebviewWindow(label: string, options: WebviewWindowOptions): Promise<void> {
  return invoke('plugin:webview|create_webview_window', { options: { label, ...options } });
}
