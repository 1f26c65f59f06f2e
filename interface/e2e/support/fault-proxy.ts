// A fault-injecting HTTP proxy in front of the sync server, for the suites that check convergence:
// every request is forwarded and answered by the server, but a share of the answers to the sync routes
// (push, pull), chosen by a seeded random sequence, never reaches the device: the proxy closes the
// connection instead, as a network that fails after the request arrived; or it answers 503 without
// passing the request on, as a server that is down. Sign-in passes untouched.
import { createServer, request as forward, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { seededRandom } from '../../store/ordering/testing/random-lists.ts';

export interface FaultProxy {
  url: string;
  /** The server's base address the requests go to; may be set after the start. */
  target: string;
  /** Share of the sync answers dropped from now on (0 to 1). */
  dropRate: number;
  /** Answers of pushes still to drop whatever the rate (one per push), for a fault at a chosen moment. */
  dropNextPushAnswers: number;
  /** Sync requests still to answer with 503 without passing them on, as a server that is down. */
  refuseNextSyncRequests: number;
  /** Answers dropped so far, and sync answers forwarded. */
  readonly dropped: number;
  readonly delivered: number;
  close(): Promise<void>;
}

function readBody(request: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

/** Starts a proxy to `target` (the server's base address, or '' to set later) on a free loopback port. */
export async function startFaultProxy(target: string, options: { seed: number; dropRate?: number }): Promise<FaultProxy> {
  const random = seededRandom(options.seed);
  const state = { target, dropRate: options.dropRate ?? 0, dropNextPushAnswers: 0, refuseNextSyncRequests: 0, dropped: 0, delivered: 0 };

  const server: Server = createServer(async (request, response) => {
    try {
      const body = await readBody(request);
      const path = request.url ?? '/';
      const isSync = path.startsWith('/sync/');
      if (isSync && request.method !== 'OPTIONS' && state.refuseNextSyncRequests > 0) {
        state.refuseNextSyncRequests -= 1;
        const origin = request.headers.origin ?? '*';
        response
          .writeHead(503, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': origin, connection: 'close' })
          .end('{"error":{"code":"UNAVAILABLE","message":"the server is down"}}');
        return;
      }
      const upstream = new URL(state.target);
      const answer = await new Promise<{ status: number; headers: IncomingMessage['headers']; body: Buffer }>((resolve, reject) => {
        const headers = { ...request.headers, host: upstream.host, connection: 'close' };
        const outgoing = forward({ host: upstream.hostname, port: upstream.port, method: request.method, path, headers }, (incoming) => {
          readBody(incoming).then((data) => resolve({ status: incoming.statusCode ?? 502, headers: incoming.headers, body: data }), reject);
        });
        outgoing.on('error', reject);
        outgoing.end(body);
      });
      let drop = false;
      if (isSync && request.method !== 'OPTIONS') {
        if (path.startsWith('/sync/push') && state.dropNextPushAnswers > 0) {
          state.dropNextPushAnswers -= 1;
          drop = true;
        } else {
          drop = random() < state.dropRate;
        }
      }
      if (drop) {
        state.dropped += 1;
        request.socket.destroy();
        return;
      }
      if (isSync) state.delivered += 1;
      // Every answer closes its connection, so the browser never retries a request on a reused one.
      const headers = { ...answer.headers, connection: 'close' };
      delete headers['transfer-encoding'];
      headers['content-length'] = String(answer.body.length);
      response.writeHead(answer.status, headers).end(answer.body);
    } catch {
      request.socket.destroy();
    }
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    get target() {
      return state.target;
    },
    set target(value: string) {
      state.target = value;
    },
    get dropRate() {
      return state.dropRate;
    },
    set dropRate(value: number) {
      state.dropRate = value;
    },
    get dropNextPushAnswers() {
      return state.dropNextPushAnswers;
    },
    set dropNextPushAnswers(value: number) {
      state.dropNextPushAnswers = value;
    },
    get refuseNextSyncRequests() {
      return state.refuseNextSyncRequests;
    },
    set refuseNextSyncRequests(value: number) {
      state.refuseNextSyncRequests = value;
    },
    get dropped() {
      return state.dropped;
    },
    get delivered() {
      return state.delivered;
    },
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.closeAllConnections();
        server.close((error) => (error ? reject(error) : resolve()));
      }),
  };
}
