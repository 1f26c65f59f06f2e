// A proxy in front of the sync server for the convergence benchmark: it forwards every request and,
// for a seeded share of the push and pull requests, drops the server's answer (closes the connection)
// after the server handled the request, as a network that fails on the way back. Same faults for the
// same seed. Every answer closes its connection, so the browser never retries on a reused one.
import { createServer, request as forward } from 'node:http';

/** A small seeded random sequence (mulberry32). */
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function readBody(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => resolve(Buffer.concat(chunks)));
    stream.on('error', reject);
  });
}

/** Starts a proxy to `target` on a free loopback port; `dropRate` may be changed on the result. */
export async function startFaultProxy(target, { seed, dropRate = 0 }) {
  const random = seededRandom(seed);
  const upstream = new URL(target);
  const proxy = { url: '', dropRate, dropped: 0, close: undefined };
  const server = createServer(async (request, response) => {
    try {
      const body = await readBody(request);
      const path = request.url ?? '/';
      const answer = await new Promise((resolve, reject) => {
        const headers = { ...request.headers, host: upstream.host, connection: 'close' };
        const outgoing = forward({ host: upstream.hostname, port: upstream.port, method: request.method, path, headers }, (incoming) =>
          readBody(incoming).then((data) => resolve({ status: incoming.statusCode ?? 502, headers: incoming.headers, body: data }), reject),
        );
        outgoing.on('error', reject);
        outgoing.end(body);
      });
      if (path.startsWith('/sync/') && request.method !== 'OPTIONS' && random() < proxy.dropRate) {
        proxy.dropped += 1;
        request.socket.destroy();
        return;
      }
      const headers = { ...answer.headers, connection: 'close', 'content-length': String(answer.body.length) };
      delete headers['transfer-encoding'];
      response.writeHead(answer.status, headers).end(answer.body);
    } catch {
      request.socket.destroy();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  proxy.url = `http://127.0.0.1:${server.address().port}`;
  proxy.close = () =>
    new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
  return proxy;
}
