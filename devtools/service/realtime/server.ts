// A Pusher-protocol (version 7) websocket server on loopback, standing in for the real-time
// server: connection message, private-channel subscriptions checked against their signature,
// ping/pong, and notices pushed by tests (in process, or over POST /__control/notify).
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { randomInt } from 'node:crypto';
import { WebSocketServer, type WebSocket } from 'ws';
import { appKey, realtimeSettings, userChannel, validSignature } from './keys';

export const NOTICE_EVENT = 'Illuminate\\Notifications\\Events\\BroadcastNotificationCreated';

export interface RealtimeOptions {
  /** 0 picks a free port; default the REALTIME_PORT of the test settings. */
  port?: number;
  key?: string;
  /** Activity timeout announced to clients, in seconds. */
  activityTimeout?: number;
}

export interface RealtimeLogEntry {
  socketId: string;
  kind: 'connected' | 'subscribed' | 'refused' | 'unsubscribed' | 'ping' | 'closed' | 'rejected';
  channel?: string;
  query?: string;
}

export interface RunningRealtime {
  port: number;
  url: string;
  log: RealtimeLogEntry[];
  /** Sockets subscribed to a channel now. */
  subscribers(channel: string): number;
  /** Sends a notice to every subscriber of the user's private channel; answers how many got it. */
  notify(userId: number | string, notice: unknown, event?: string): number;
  /** Resolves once the channel has at least `count` subscribers. */
  waitForSubscriber(channel: string, timeoutMs?: number, count?: number): Promise<void>;
  close(): Promise<void>;
}

interface Client {
  socket: WebSocket;
  socketId: string;
  channels: Set<string>;
}

function message(event: string, data: unknown, channel?: string): string {
  return JSON.stringify(channel === undefined ? { event, data } : { event, channel, data });
}

export async function startRealtime(options: RealtimeOptions = {}): Promise<RunningRealtime> {
  const key = options.key ?? appKey();
  const activityTimeout = options.activityTimeout ?? 120;
  const clients = new Set<Client>();
  const log: RealtimeLogEntry[] = [];
  const waiters: Array<() => void> = [];
  const subscribers = (channel: string) => [...clients].filter((c) => c.channels.has(channel)).length;
  const wake = () => { for (const w of waiters.splice(0)) w(); };

  function notify(userId: number | string, notice: unknown, event = NOTICE_EVENT): number {
    const channel = userChannel(userId);
    let sent = 0;
    for (const c of clients) {
      if (!c.channels.has(channel)) continue;
      c.socket.send(message(event, JSON.stringify(notice), channel));
      sent++;
    }
    return sent;
  }

  const http: Server = createServer(async (req, res) => {
    if (req.method === 'POST' && req.url === '/__control/notify') {
      const chunks: Buffer[] = [];
      for await (const chunk of req) chunks.push(chunk as Buffer);
      try {
        const body = JSON.parse(Buffer.concat(chunks).toString('utf8')) as { user_id: number; notice: unknown; event?: string };
        const sent = notify(body.user_id, body.notice, body.event);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ sent }));
      } catch {
        res.writeHead(400);
        res.end();
      }
      return;
    }
    res.writeHead(404);
    res.end();
  });

  const wss = new WebSocketServer({ noServer: true });
  http.on('upgrade', (req: IncomingMessage, socket, head) => {
    wss.handleUpgrade(req, socket, head, (ws) => accept(ws, req));
  });

  function accept(socket: WebSocket, req: IncomingMessage): void {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const socketId = `${randomInt(1, 2 ** 31)}.${randomInt(1, 2 ** 31)}`;
    if (url.pathname !== `/app/${key}`) {
      log.push({ socketId, kind: 'rejected', query: url.search });
      socket.send(message('pusher:error', { code: 4001, message: `App key ${url.pathname.slice(5)} not in this cluster.` }));
      socket.close(4001);
      return;
    }
    if (url.searchParams.get('protocol') !== '7') {
      log.push({ socketId, kind: 'rejected', query: url.search });
      socket.send(message('pusher:error', { code: 4007, message: 'Unsupported protocol version' }));
      socket.close(4007);
      return;
    }
    const client: Client = { socket, socketId, channels: new Set() };
    clients.add(client);
    log.push({ socketId, kind: 'connected', query: url.search });
    socket.send(message('pusher:connection_established', JSON.stringify({ socket_id: socketId, activity_timeout: activityTimeout })));

    socket.on('message', (raw) => {
      let m: { event?: string; data?: any };
      try { m = JSON.parse(String(raw)); } catch { return; }
      const data = typeof m.data === 'string' ? safeParse(m.data) : (m.data ?? {});
      switch (m.event) {
        case 'pusher:ping':
          log.push({ socketId, kind: 'ping' });
          socket.send(message('pusher:pong', {}));
          break;
        case 'pusher:subscribe': {
          const channel = String(data?.channel ?? '');
          const privateChannel = channel.startsWith('private-');
          if (privateChannel && !validSignature(data?.auth, socketId, channel, data?.channel_data)) {
            log.push({ socketId, kind: 'refused', channel });
            socket.send(message('pusher:error', { code: null, message: `Invalid signature: Expected HMAC SHA256 hex digest of ${socketId}:${channel}` }));
            break;
          }
          client.channels.add(channel);
          log.push({ socketId, kind: 'subscribed', channel });
          socket.send(message('pusher_internal:subscription_succeeded', '{}', channel));
          wake();
          break;
        }
        case 'pusher:unsubscribe': {
          const channel = String(data?.channel ?? '');
          client.channels.delete(channel);
          log.push({ socketId, kind: 'unsubscribed', channel });
          break;
        }
        default:
          break;
      }
    });
    socket.on('close', () => {
      clients.delete(client);
      log.push({ socketId, kind: 'closed' });
      wake();
    });
  }

  const port = options.port ?? Number(realtimeSettings().REALTIME_PORT);
  await new Promise<void>((resolve, reject) => {
    http.once('error', reject);
    http.listen(port, '127.0.0.1', () => resolve());
  });
  const actual = (http.address() as AddressInfo).port;

  return {
    port: actual,
    url: `ws://localhost:${actual}`,
    log,
    subscribers,
    notify,
    async waitForSubscriber(channel, timeoutMs = 10_000, count = 1) {
      const deadline = Date.now() + timeoutMs;
      while (subscribers(channel) < count) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`no subscriber on ${channel} within ${timeoutMs} ms`);
        await new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, left);
          waiters.push(() => { clearTimeout(timer); resolve(); });
        });
      }
    },
    close: () => new Promise<void>((resolve) => {
      for (const c of clients) c.socket.terminate();
      wss.close();
      http.closeAllConnections();
      http.close(() => resolve());
    }),
  };
}

function safeParse(text: string): any {
  try { return JSON.parse(text); } catch { return {}; }
}
