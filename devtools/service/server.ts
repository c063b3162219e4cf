// The stand-in for the maker's web service: a test double on loopback.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { matchPath, readBody, refusal, send, type Handler, type Route, type RouteModule } from './http';
import { routeModules } from './routes';
import { CONTROL_PREFIX } from './routes/control';
import { loadFixture, ServiceState, type Fixture } from './state';
import { Cors, type CorsOptions } from './cors';

export interface ServiceOptions {
  /** Port to listen on; 0 picks a free one. Default: the port of API_BASE in the test settings. */
  port?: number;
  host?: string;
  fixture?: Fixture;
  /** Extra route modules, tried after the built-in ones. */
  modules?: RouteModule[];
  /** Cross-origin answers on the API paths; default: the program's own origin allowed. */
  cors?: CorsOptions;
}

export interface RunningService {
  url: string;
  port: number;
  state: ServiceState;
  /** Back to a fresh copy of the fixture (or the given one). */
  reset(fixture?: Fixture): void;
  close(): Promise<void>;
}

const TEST_SETTINGS = resolve(dirname(fileURLToPath(import.meta.url)), '../../config/settings.test.json');

export function defaultPort(settingsFile = process.env.TABULEXA_SETTINGS ?? TEST_SETTINGS): number {
  const { API_BASE } = JSON.parse(readFileSync(settingsFile, 'utf8')) as { API_BASE: string };
  const url = new URL(API_BASE);
  return Number(url.port || (url.protocol === 'https:' ? 443 : 80));
}

function headerRecord(headers: NodeJS.Dict<string | string[]>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(headers)) if (v !== undefined) out[k] = Array.isArray(v) ? v.join(', ') : v;
  return out;
}

export function buildRoutes(modules: RouteModule[]): Route[] {
  const routes: Route[] = [];
  for (const module of modules) {
    module((method: string, pattern: string, handler: Handler) => routes.push({ method, pattern, handler }));
  }
  return routes;
}

export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  const fixture = options.fixture ?? loadFixture();
  const state = new ServiceState(fixture);
  const routes = buildRoutes([...routeModules, ...(options.modules ?? [])]);
  const cors = new Cors(options.cors);

  const server: Server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://localhost');
      const method = (req.method ?? 'GET').toUpperCase();
      if (cors.applies(url.pathname)) {
        if (cors.isPreflight(req)) {
          cors.preflight(req, res);
          return;
        }
        cors.decorate(req, res);
      }
      const text = await readBody(req);
      let body: unknown;
      try { body = text === '' ? undefined : JSON.parse(text); } catch { body = undefined; }
      if (!url.pathname.startsWith(CONTROL_PREFIX)) {
        state.requests.push({ method, path: url.pathname + url.search, headers: headerRecord(req.headers), body: body ?? (text || undefined) });
      }
      const candidates = routes.filter((r) => matchPath(r.pattern, url.pathname) !== undefined);
      const route = candidates.find((r) => r.method === method);
      const fault = url.pathname.startsWith(CONTROL_PREFIX) ? undefined : state.faults.take(method, url.pathname, route?.pattern);
      if (fault) {
        if (fault.delay_ms) await new Promise((done) => setTimeout(done, fault.delay_ms));
        if (fault.hang) return;
        if (fault.drop) {
          req.socket.destroy();
          return;
        }
        if (fault.reply) {
          send(res, fault.reply);
          return;
        }
      }
      if (!route) {
        send(res, candidates.length > 0 ? refusal(405, 'The method is not supported for this route.') : refusal(404, 'Not found.'));
        return;
      }
      if (text !== '' && body === undefined && method !== 'GET') {
        send(res, refusal(400, 'The request body is not valid JSON.'));
        return;
      }
      const reply = await route.handler(
        { method, path: url.pathname, params: matchPath(route.pattern, url.pathname)!, query: url.searchParams, headers: req.headers, text, body },
        state,
      );
      send(res, reply);
    } catch (error) {
      console.error(error);
      if (!res.headersSent) send(res, refusal(500, 'Server Error'));
      else res.end();
    }
  });

  const host = options.host ?? '127.0.0.1';
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? defaultPort(), host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  return {
    url: `http://localhost:${port}`,
    port,
    state,
    reset: (next) => state.seed(next ?? fixture),
    close: () => new Promise<void>((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
