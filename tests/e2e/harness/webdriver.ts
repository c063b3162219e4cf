// A small W3C WebDriver client over fetch, for WebKitWebDriver.
export class WebDriverError extends Error {
  constructor(readonly error: string, message: string) {
    super(`${error}: ${message}`);
  }
}

export class WebDriver {
  constructor(readonly base: string, readonly sessionId: string) {}

  static async request(base: string, method: string, path: string, body?: unknown): Promise<any> {
    const response = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let json: any;
    try {
      json = JSON.parse(text);
    } catch {
      throw new WebDriverError('invalid response', `${response.status} ${text}`);
    }
    if (!response.ok) {
      throw new WebDriverError(json.value?.error ?? String(response.status), json.value?.message ?? text);
    }
    return json.value;
  }

  /** Opens a session whose browser is `binary` (our program). */
  static async newSession(base: string, binary: string, args: string[] = []): Promise<WebDriver> {
    const value = await WebDriver.request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new WebDriver(base, value.sessionId);
  }

  private call(method: string, path: string, body?: unknown): Promise<any> {
    return WebDriver.request(this.base, method, `/session/${this.sessionId}${path}`, body);
  }

  setScriptTimeout(ms: number) {
    return this.call('POST', '/timeouts', { script: ms });
  }
  /** Runs `script` (a function body; `arguments` holds `args`) and returns its value. */
  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call('POST', '/execute/sync', { script, args });
  }
  /** Like execute, but the body ends by calling `arguments[arguments.length - 1](value)`. */
  executeAsync<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call('POST', '/execute/async', { script, args });
  }
  /** Awaits a promise-returning expression body, e.g. `return window.__TABULEXA__.invoke('get_token')`.
   *  Resolves with {ok, value} or {ok: false, error} so rejections can be asserted. */
  settle<T = unknown>(body: string, args: unknown[] = []): Promise<{ ok: boolean; value?: T; error?: unknown }> {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async () => { ${body} }).apply(null, Array.prototype.slice.call(arguments, 0, -1))
         .then(value => done({ ok: true, value: value === undefined ? null : value }),
               error => done({ ok: false, error: error instanceof Error ? String(error.message) : error }));`,
      args,
    );
  }
  windowHandles(): Promise<string[]> {
    return this.call('GET', '/window/handles');
  }
  windowHandle(): Promise<string> {
    return this.call('GET', '/window');
  }
  switchToWindow(handle: string) {
    return this.call('POST', '/window', { handle });
  }
  title(): Promise<string> {
    return this.call('GET', '/title');
  }
  url(): Promise<string> {
    return this.call('GET', '/url');
  }
  navigate(url: string) {
    return this.call('POST', '/url', { url });
  }
  /** The id of the first element matching `css`; rejects "no such element" when there is none. */
  async element(css: string): Promise<string> {
    const found = await this.call('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found as Record<string, string>)[0];
  }
  /** A real click (pointer input) on the first element matching `css`. */
  async click(css: string): Promise<void> {
    await this.call('POST', `/element/${await this.element(css)}/click`, {});
  }
  /** A real double click (pointer input) on the middle of the first element matching `css`. */
  async doubleClick(css: string): Promise<void> {
    const origin = { 'element-6066-11e4-a52e-4f735466cecf': await this.element(css) };
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    await this.call('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin, x: 0, y: 0 }, ...press, ...press],
      }],
    });
    await this.call('DELETE', '/actions');
  }
  /** A real click at a point of the page's viewport, whatever lies there now. */
  async clickAt(x: number, y: number): Promise<void> {
    await this.call('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
      }],
    });
    await this.call('DELETE', '/actions');
  }
  /** Types `text` into the first element matching `css`, key by key. */
  async type(css: string, text: string): Promise<void> {
    await this.call('POST', `/element/${await this.element(css)}/value`, { text });
  }
  /** PNG bytes of the current page. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }
  async quit() {
    try {
      await this.call('DELETE', '');
    } catch {
      // the program may already be gone
    }
  }
}
