#!/usr/bin/env node
// Screenshots of the built site in headless Chromium at the program's window size (1300 x 750), for
// comparing the look before and after a change of the style (compare-screenshots.mjs): the first-start
// language dialog, the dashboard with its notebook list and settings pane, the notebook dialog, a
// notebook with a note open and a note's item menu. Seeds its notebooks with plain IndexedDB. The host's
// commands are answered by a stand-in in the page (version 1.0.2, no published version).
// usage: node bench/startup/take-screenshots.mjs SITE_DIR OUT_DIR
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const [siteDir, outDir] = process.argv.slice(2);
if (!siteDir || !outDir) {
  console.error('usage: take-screenshots.mjs SITE_DIR OUT_DIR');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.woff2': 'font/woff2', '.ttf': 'font/ttf',
};
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  const file = path === '/' ? 'index.html' : path;
  try {
    const body = readFileSync(join(siteDir, file));
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/`;

// The host's command channel as the page expects it.
function hostStandIn() {
  window.webkit = {
    messageHandlers: {
      tarnwick: {
        async postMessage(message) {
          if (message.command === 'app_version') return '1.0.2';
          if (message.command === 'host_info') return { data_directory: '/home/tester/.local/share/tarnwick', sync_service_url: null };
          throw new Error(`unknown command: ${message.command}`);
        },
      },
    },
  };
}

function seedNotebooks() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('TarnwicksDBcloud');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
      const now = 1765843200000;
      let above = '';
      for (const [index, name] of ['Biology', 'Recipes', 'Travel plans'].entries()) {
        const id = `00000000-0000-4000-8000-00000000000${index}`;
        const noteId = `00000000-0000-4000-8000-00000000010${index}`;
        const contentId = `00000000-0000-4000-8000-00000000020${index}`;
        tx.objectStore('notebooks').put({ id, name, timestamp: now, version: 1, selected_note: noteId, selected_register: 1, sibling_of: above, status: '' });
        above = id;
        tx.objectStore('notes').put({
          id: noteId, name: `First note of ${name}`, timestamp: now, notebook_id: id, child_of: '', sibling_of: '', status: '', selected: true,
          show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
        });
        tx.objectStore('contents').put({
          id: contentId, timestamp: now, note_id: noteId, sibling_of: '', status: '', type: 'text', data: {}, selected: false, show_content: true, files: [],
        });
        tx.objectStore('contents_data').put({
          id: `00000000-0000-4000-8000-00000000030${index}`, content_id: contentId, type: '', timestamp: now,
          data: '<p>Plain text, <strong>bold</strong> and <em>italic</em>.</p>', my_id: 'seed',
        });
      }
      tx.oncomplete = () => {
        db.close();
        resolve();
      };
      tx.onerror = () => reject(tx.error);
    };
  });
}

const profile = mkdtempSync(join(tmpdir(), 'tarnwick-screenshots-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  viewport: { width: 1300, height: 750 },
});
try {
  await browser.addInitScript(hostStandIn);
  const page = browser.pages()[0] ?? (await browser.newPage());
  const shoot = async (name) => {
    // Two frames, so that what was just changed is drawn; no animation is running by then.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.screenshot({ path: join(outDir, `${name}.png`), animations: 'disabled', caret: 'hide' });
    console.log(`${name}.png`);
  };
  await page.goto(url);
  await page.locator('[role="dialog"]').first().waitFor();
  await page.mouse.move(0, 0);
  await shoot('1-first-start');

  await page.evaluate(() => {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
  });
  await page.reload();
  await page.locator('#notebooksWrapper').waitFor();
  await page.evaluate(seedNotebooks);
  await page.reload();
  await page.locator('#notebooks_list li', { hasText: 'Travel plans' }).waitFor();
  await page.mouse.move(0, 0);
  await shoot('2-dashboard');

  await page.locator('#notebooks_list li', { hasText: 'Recipes' }).locator('.notebook_more').click();
  await page.locator('.dialog_edit_notebook').waitFor();
  await page.mouse.move(0, 0);
  await shoot('3-notebook-dialog');
  await page.keyboard.press('Escape');
  await page.locator('.dialog_edit_notebook').waitFor({ state: 'detached' });

  await page.locator('#notebooks_list li', { hasText: 'Biology' }).locator('.notebook_name').click();
  await page.getByText('Plain text,').first().waitFor();
  await page.mouse.move(0, 0);
  await shoot('4-notebook-and-note');
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
