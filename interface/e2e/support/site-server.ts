// A loopback HTTP server for the built site, answering the way the native host does: exact,
// case-sensitive lookup of a path among the built files, the same fallbacks to the main page, and the
// same content types. It reads the whole directory at start, like the host's compiled-in table.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join, relative, sep } from 'node:path';

/** A running server; `fallbacks` lists every request path that named no file and got the main page. */
export interface SiteServer {
  url: string;
  files: ReadonlyMap<string, Buffer>;
  fallbacks: string[];
  close(): Promise<void>;
}

/**
 * Content type of a built file as the host sends it: by extension for text files, by the leading bytes
 * for pictures, "application/octet-stream" for the rest.
 */
export function contentTypeFor(key: string, bytes: Buffer): string {
  const byExtension: Record<string, string> = {
    '.html': 'text/html',
    '.css': 'text/css',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.json': 'application/json',
    '.svg': 'image/svg+xml',
    '.ico': 'image/vnd.microsoft.icon',
  };
  const dot = key.lastIndexOf('.');
  const type = dot > key.lastIndexOf('/') ? byExtension[key.slice(dot)] : undefined;
  if (type) return type;
  if (bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
  if (bytes.subarray(0, 3).equals(Buffer.from([0xff, 0xd8, 0xff]))) return 'image/jpeg';
  if (bytes.subarray(0, 4).toString('latin1') === 'GIF8') return 'image/gif';
  return 'application/octet-stream';
}

/** Every file under `dir`, keyed by its path from `dir` with a leading slash ("/icons/bin.svg"). */
export function readSite(dir: string): Map<string, Buffer> {
  const files = new Map<string, Buffer>();
  for (const entry of readdirSync(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath, entry.name);
    files.set('/' + relative(dir, path).split(sep).join('/'), readFileSync(path));
  }
  return files;
}

/**
 * The built site the end-to-end suites run against: the directory named by TARNWICK_WEB_DIST.
 * Throws with instructions when it is not set or holds no index.html.
 */
export function builtSiteDir(): string {
  const dir = process.env.TARNWICK_WEB_DIST;
  if (!dir) {
    throw new Error(
      'TARNWICK_WEB_DIST is not set: build the interface with `npm run build -- --outDir DIR --emptyOutDir` ' +
        'and run the suites with TARNWICK_WEB_DIST=DIR',
    );
  }
  if (!statSync(join(dir, 'index.html'), { throwIfNoEntry: false })?.isFile()) {
    throw new Error(`TARNWICK_WEB_DIST=${dir} holds no index.html: is it a built interface?`);
  }
  return dir;
}

/** Serves `dir` on 127.0.0.1 at a free port. Resolves once the server listens. */
export async function serveSite(dir: string): Promise<SiteServer> {
  const files = readSite(dir);
  const fallbacks: string[] = [];

  const server: Server = createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let path: string;
    try {
      path = decodeURIComponent(new URL(request.url ?? '/', 'http://site').pathname);
    } catch {
      response.writeHead(400, { 'Content-Type': 'text/plain' }).end('malformed path');
      return;
    }
    const wanted = path === '' || path === '/' ? '/index.html' : path;
    let key = [wanted, `${wanted}.html`, `${wanted}/index.html`].find((candidate) => files.has(candidate));
    if (!key) {
      fallbacks.push(path);
      key = '/index.html';
    }
    const bytes = files.get(key);
    if (!bytes) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end(`asset not found: ${path}`);
      return;
    }
    response.writeHead(200, { 'Content-Type': contentTypeFor(key, bytes), 'Content-Length': bytes.length });
    response.end(request.method === 'HEAD' ? undefined : bytes);
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    files,
    fallbacks,
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.closeAllConnections();
        server.close((error) => (error ? reject(error) : resolve()));
      }),
  };
}
