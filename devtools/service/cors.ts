// Cross-origin answers as the web service gives them on its API paths: the requesting origin is
// echoed back only when it is on the allow list; no credentials, so never a wildcard with them.
import type { IncomingMessage, ServerResponse } from 'node:http';

/** The origin of the program's own pages (its custom scheme). */
export const APP_ORIGIN = 'tabulexa://localhost';

export interface CorsOptions {
  /** Origins allowed to call the API from a page; default: the program's own origin. */
  allowedOrigins?: string[];
  /** Paths under which the answers apply; default: "/api/". */
  pathPrefix?: string;
  /** Seconds a browser may keep a preflight answer. */
  maxAge?: number;
}

const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';

export class Cors {
  private readonly origins: Set<string>;
  private readonly prefix: string;
  private readonly maxAge: number;

  constructor(options: CorsOptions = {}) {
    this.origins = new Set(options.allowedOrigins ?? [APP_ORIGIN]);
    this.prefix = options.pathPrefix ?? '/api/';
    this.maxAge = options.maxAge ?? 0;
  }

  applies(path: string): boolean {
    return path.startsWith(this.prefix);
  }

  isPreflight(req: IncomingMessage): boolean {
    return (req.method ?? '').toUpperCase() === 'OPTIONS' && req.headers['access-control-request-method'] !== undefined;
  }

  private allowedOrigin(req: IncomingMessage): string | undefined {
    const origin = req.headers.origin;
    return typeof origin === 'string' && this.origins.has(origin) ? origin : undefined;
  }

  /** Answers a preflight: 204, with the allowing headers only for an allowed origin. */
  preflight(req: IncomingMessage, res: ServerResponse): void {
    const headers: Record<string, string> = { Vary: 'Origin, Access-Control-Request-Method, Access-Control-Request-Headers' };
    const origin = this.allowedOrigin(req);
    if (origin !== undefined) {
      headers['Access-Control-Allow-Origin'] = origin;
      headers['Access-Control-Allow-Methods'] = ALLOWED_METHODS;
      // Any request header is allowed: the ones asked for are echoed back.
      const asked = req.headers['access-control-request-headers'];
      if (typeof asked === 'string' && asked.trim() !== '') headers['Access-Control-Allow-Headers'] = asked;
      if (this.maxAge > 0) headers['Access-Control-Max-Age'] = String(this.maxAge);
    }
    res.writeHead(204, headers);
    res.end();
  }

  /** Sets the headers of a normal reply before it is written. */
  decorate(req: IncomingMessage, res: ServerResponse): void {
    res.setHeader('Vary', 'Origin');
    const origin = this.allowedOrigin(req);
    if (origin !== undefined) res.setHeader('Access-Control-Allow-Origin', origin);
  }
}
