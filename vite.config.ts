// Builds the interface into one directory that is the complete site: index.html at the root, the hashed
// scripts and style sheet under assets/, and every other file of web/ copied unchanged. The host's
// asset packer turns that directory into the table compiled into the executable.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig, type Plugin } from 'vite';

const repoDir = fileURLToPath(new URL('.', import.meta.url));
const webDir = join(repoDir, 'web');

// Every file under `dir` as a path relative to it with forward slashes ("icons/bin.svg").
function listFiles(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(dir, join(entry.parentPath, entry.name)).split(sep).join('/'));
}

// Copies the static files of web/ (all but the page, which Vite builds, and the licence notes, which
// are for readers of the source) into the output byte for byte.
// Emitting them through the bundle makes a clash with a generated file name a build error.
function copyWebFiles(): Plugin {
  return {
    name: 'tarnwick:copy-web-files',
    apply: 'build',
    generateBundle() {
      for (const fileName of listFiles(webDir)) {
        if (fileName === 'index.html' || fileName.endsWith('.md')) continue;
        this.emitFile({ type: 'asset', fileName, source: readFileSync(join(webDir, fileName)) });
      }
    },
  };
}

// Dev server only. web/ is also the public directory, so /index.html would be served raw: route it
// through the page transform like "/". The page names its script relative to web/ ("../interface/");
// the browser would ask for /interface/..., which lies outside the root, so it is pointed at the file.
function servePageInDev(): Plugin {
  return {
    name: 'tarnwick:serve-page-in-dev',
    apply: 'serve',
    configureServer(server) {
      server.middlewares.use((request, _response, next) => {
        if (request.url === '/index.html') request.url = '/';
        next();
      });
    },
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => html.replaceAll('"../interface/', `"/@fs${join(repoDir, 'interface')}/`),
    },
  };
}

export default defineConfig({
  root: webDir,
  // web/ is also the public directory so that root-absolute references to its files in the page and
  // the style sheet ("/iconColor5.png", "/fonts/...") stay as they are instead of being copied
  // again under a hashed name. Vite does not copy it; copyWebFiles does.
  publicDir: webDir,
  plugins: [svelte({ configFile: join(repoDir, 'svelte.config.js') }), copyWebFiles(), servePageInDev()],
  server: {
    fs: { allow: [repoDir] },
  },
  logLevel: 'warn',
  build: {
    reportCompressedSize: false,
    outDir: join(repoDir, 'build-web'),
    emptyOutDir: true,
    copyPublicDir: false,
    // Runs in WebKitGTK 2.50 and current Chromium.
    target: 'es2022',
    modulePreload: { polyfill: false },
    // Scripts with only ASCII in them: one character beyond Latin-1 (an ellipsis in a text, a
    // sentinel in the database wrapper) made the engine keep a script's whole source two bytes to a
    // character. The start script alone cost the web process about 3 MB that way.
    rolldownOptions: { output: { charset: 'ascii' } },
    assetsDir: 'assets',
  },
});
