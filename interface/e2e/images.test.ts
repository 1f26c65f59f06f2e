// Pictures and image galleries as a person uses them in Chromium, through the real file chooser: a
// gallery added from a WebP, pictures of other types added to it (each stored as a JPEG exactly 1400
// pixels wide, transparency on white), a GIF refused with the message, a cancelled picker and a picture
// that cannot be decoded storing nothing and leaving the window usable, the click-swallowing layer while
// the picker is open, ten pictures disabling the add button, the large view with close and delete, and
// a picture deleted on another device closing the large view. The fixture pictures are drawn in the page.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, type RunningApp, passFirstStart } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };
const typeMessage = 'Please select an image file with a JPG, PNG or WEBP extension.';
// A 1 by 1 GIF, written out byte for byte (Chromium cannot encode GIF).
const gifBytes = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

interface PictureFile {
  name: string;
  mimeType: string;
  buffer: Buffer;
}

/** What a stored picture record holds, read with plain IndexedDB and decoded in the page. */
interface StoredPicture {
  id: string;
  content_id: string;
  type: string;
  sibling_of: string;
  timestamp: number;
  isArrayBuffer: boolean;
  firstBytes: number[];
  width: number;
  height: number;
  /** Red, green and blue of the pixel at (5, 5). */
  corner: number[];
}

/**
 * Draws a picture of `width` by `height` in the page and encodes it as `mimeType`: an orange field
 * with a dark square, or, `transparent`, only a dark square on nothing.
 */
async function drawPicture(page: Page, width: number, height: number, mimeType: string, transparent = false): Promise<Buffer> {
  const base64 = await page.evaluate(
    async ({ width, height, mimeType, transparent }) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d')!;
      if (!transparent) {
        context.fillStyle = '#f08020';
        context.fillRect(0, 0, width, height);
      }
      context.fillStyle = '#102030';
      context.fillRect(width / 4, height / 4, width / 2, height / 2);
      const blob = await canvas.convertToBlob({ type: mimeType, quality: 0.9 });
      if (blob.type !== mimeType) throw new Error(`this browser cannot encode ${mimeType}`);
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let binary = '';
      for (const byte of bytes) binary += String.fromCharCode(byte);
      return btoa(binary);
    },
    { width, height, mimeType, transparent },
  );
  return Buffer.from(base64, 'base64');
}

/** Every stored picture, its bytes decoded in the page. */
function storedPictures(page: Page): Promise<StoredPicture[]> {
  return page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open('TarnwicksDBcloud');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const records = await new Promise<Record<string, unknown>[]>((resolve, reject) => {
      const read = db.transaction('images').objectStore('images').getAll();
      read.onsuccess = () => resolve(read.result as Record<string, unknown>[]);
      read.onerror = () => reject(read.error);
    });
    db.close();
    const pictures = [];
    for (const record of records) {
      const bytes = record.img_base64 as ArrayBuffer;
      const bitmap = await createImageBitmap(new Blob([bytes]));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d')!;
      context.drawImage(bitmap, 0, 0);
      pictures.push({
        id: record.id as string,
        content_id: record.content_id as string,
        type: record.type as string,
        sibling_of: record.sibling_of as string,
        timestamp: record.timestamp as number,
        isArrayBuffer: bytes instanceof ArrayBuffer,
        firstBytes: [...new Uint8Array(bytes, 0, 3)],
        width: bitmap.width,
        height: bitmap.height,
        corner: [...context.getImageData(5, 5, 1, 1).data.slice(0, 3)],
      });
    }
    return pictures;
  });
}

/** The ids of the stored records of one table. */
function storedIds(page: Page, table: string): Promise<string[]> {
  return page.evaluate(
    (table) =>
      new Promise<string[]>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const read = db.transaction(table).objectStore(table).getAllKeys();
          read.onsuccess = () => {
            db.close();
            resolve((read.result as string[]).sort());
          };
          read.onerror = () => reject(read.error);
        };
      }),
    table,
  );
}

/**
 * Stores a new note as the selected note of the notebook "Pictures" (made on the first call), holding
 * one opened gallery with the given pictures (id and timestamp each, all with the bytes `jpeg`), or no
 * item when `pictures` is null; reloads and opens the notebook. Gives the gallery's content id. A note
 * stored `deleted` is in the recycle bin instead, and not selected.
 */
async function openNoteWithGallery(
  page: Page,
  pictures: { id: string; timestamp: number }[] | null,
  jpeg?: Buffer,
  deleted = false,
): Promise<string> {
  const contentId = await page.evaluate(
    async ({ pictures, jpeg, deleted }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const readAll = (table: string) =>
        new Promise<Record<string, unknown>[]>((resolve, reject) => {
          const request = db.transaction(table).objectStore(table).getAll();
          request.onsuccess = () => resolve(request.result as Record<string, unknown>[]);
          request.onerror = () => reject(request.error);
        });
      const now = Date.now();
      const notebook = (await readAll('notebooks')).find((item) => item.name === 'Pictures') ?? {
        id: crypto.randomUUID(), name: 'Pictures', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '',
      };
      const notes = (await readAll('notes')).filter((item) => item.notebook_id === notebook.id);
      const last = notes.find((item) => !notes.some((other) => other.sibling_of === item.id));
      const note = {
        id: crypto.randomUUID(), name: `Gallery ${notes.length + 1}`, timestamp: now, notebook_id: notebook.id, child_of: '',
        sibling_of: (last?.id as string | undefined) ?? '', status: deleted ? 'deleted' : '', selected: true, show_children: false,
        settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
        ...(deleted ? { timestamp_deleted: now } : {}),
      };
      const content = { id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type: 'img', data: '', selected: false, show_content: true, files: [] };
      const bytes = jpeg === undefined ? new Uint8Array(0) : Uint8Array.from(atob(jpeg), (char) => char.charCodeAt(0));
      const tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data', 'images'], 'readwrite');
      tx.objectStore('notebooks').put(deleted ? notebook : { ...notebook, selected_note: note.id });
      tx.objectStore('notes').put(note);
      if (pictures !== null) {
        tx.objectStore('contents').put(content);
        tx.objectStore('contents_data').put({ id: crypto.randomUUID(), content_id: content.id, type: '', timestamp: now, data: '', my_id: 'seed' });
        for (const picture of pictures) {
          tx.objectStore('images').put({ ...picture, img_base64: bytes.slice().buffer, content_id: content.id, sibling_of: '', type: '' });
        }
      }
      await new Promise((resolve, reject) => {
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();
      return content.id;
    },
    { pictures, jpeg: jpeg?.toString('base64'), deleted },
  );
  await page.reload();
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Pictures' }).click();
  if (deleted) return contentId;
  await page.locator('#noteContentList').waitFor();
  if (pictures !== null) await gallery(page, contentId).locator('.add_picture').waitFor();
  return contentId;
}

const gallery = (page: Page, contentId: string): Locator => page.locator(`#noteContentList [data-content-id="${contentId}"] .editor_images`);

/** The picture ids of the thumbnails on screen, left to right. */
function thumbnailIds(page: Page, contentId: string): Promise<string[]> {
  return gallery(page, contentId)
    .locator('.thumbnail')
    .evaluateAll((items) =>
      items
        .map((item) => ({ left: item.getBoundingClientRect().left, id: item.getAttribute('data-image-id')! }))
        .sort((a, b) => a.left - b.left)
        .map((item) => item.id),
    );
}

/** Clicks `opener` and answers the file chooser it opens with `file`. */
async function pick(page: Page, opener: Locator, file: PictureFile): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await opener.click();
  await (await chooser).setFiles(file);
}

/** Clicks `opener` and closes the file chooser it opens without a file: the window gets its focus back. */
async function pickNothing(page: Page, opener: Locator): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await opener.click();
  await chooser;
  await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
}

async function expectNotBusy(page: Page): Promise<void> {
  await page.locator('.is_progressing_layer').waitFor({ state: 'detached' });
  await page.locator('.picking_layer').waitFor({ state: 'detached' });
}

describe('pictures and image galleries', () => {
  let app: RunningApp;
  let page: Page;
  let jpeg: Buffer;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await passFirstStart(page);
    jpeg = await drawPicture(page, 60, 40, 'image/jpeg');
  });
  afterAll(async () => {
    await app?.close();
  });

  it('adds a gallery from a WebP and more pictures of each type, all stored as JPEGs 1400 wide', async () => {
    await openNoteWithGallery(page, null);
    const webp = await drawPicture(page, 700, 350, 'image/webp');
    await page.locator('#addContentButton').click();
    await pick(page, page.locator('#dialogAddContentType .nb_dialog_row', { hasText: 'Image Gallery' }), {
      name: 'wide.webp',
      mimeType: 'image/webp',
      buffer: webp,
    });
    const frame = page.locator('#noteContentList [data-content-type="img"]');
    await frame.locator('.thumbnail img[alt="Content image"]').waitFor();
    const contentId = (await frame.getAttribute('data-content-id'))!;
    await expectNotBusy(page);

    // Truncated on the worker: 199 * 1400 / 300 = 928.67. The transparent PNG lies on white.
    const added: [PictureFile, number][] = [
      [{ name: 'photo.jpg', mimeType: 'image/jpeg', buffer: await drawPicture(page, 300, 199, 'image/jpeg') }, 928],
      [{ name: 'logo.png', mimeType: 'image/png', buffer: await drawPicture(page, 100, 100, 'image/png', true) }, 1400],
    ];
    for (const [file] of added) {
      const before = (await thumbnailIds(page, contentId)).length;
      await pick(page, gallery(page, contentId).locator('.add_picture'), file);
      await vi.waitFor(async () => expect((await thumbnailIds(page, contentId)).length).toBe(before + 1), { timeout: 10_000 });
      await expectNotBusy(page);
    }

    const stored = (await storedPictures(page)).filter((picture) => picture.content_id === contentId).sort((a, b) => a.timestamp - b.timestamp);
    expect(stored.map((picture) => [picture.width, picture.height])).toEqual([[1400, 700], ...added.map(([, height]) => [1400, height])]);
    for (const picture of stored) {
      expect(picture).toMatchObject({ isArrayBuffer: true, firstBytes: [0xff, 0xd8, 0xff], type: '', sibling_of: '' });
    }
    // The WebP's orange field survives; the PNG's transparent corner became white, not black.
    expect(stored[0]!.corner[0]).toBeGreaterThan(200);
    expect(stored[2]!.corner.every((channel) => channel > 240)).toBe(true);
    // The row shows them in timestamp order.
    expect(await thumbnailIds(page, contentId)).toEqual(stored.map((picture) => picture.id));
  });

  it('refuses a GIF with the message and creates nothing for it or for a cancelled picker', async () => {
    const contentId = await openNoteWithGallery(page, [{ id: 'seed-1', timestamp: 1 }], jpeg);
    const contentsBefore = await storedIds(page, 'contents');
    const picturesBefore = await storedIds(page, 'images');

    await page.locator('#addContentButton').click();
    await pick(page, page.locator('#dialogAddContentType .nb_dialog_row', { hasText: 'Image Gallery' }), {
      name: 'moving.gif',
      mimeType: 'image/gif',
      buffer: gifBytes,
    });
    expect((await page.locator('#dialogInfoText').textContent())?.trim()).toBe(typeMessage);
    await page.locator('#dialogInfoText').click();
    await page.locator('#dialogInfoText').waitFor({ state: 'detached' });

    await pick(page, gallery(page, contentId).locator('.add_picture'), { name: 'moving.gif', mimeType: 'image/gif', buffer: gifBytes });
    expect((await page.locator('#dialogInfoText').textContent())?.trim()).toBe(typeMessage);
    await page.locator('#dialogInfoText').click();

    await page.locator('#addContentButton').click();
    await pickNothing(page, page.locator('#dialogAddContentType .nb_dialog_row', { hasText: 'Image Gallery' }));
    await pickNothing(page, gallery(page, contentId).locator('.add_picture'));
    await expectNotBusy(page);
    await page.waitForTimeout(300);

    expect(await storedIds(page, 'contents')).toEqual(contentsBefore);
    expect(await storedIds(page, 'images')).toEqual(picturesBefore);
    // The window is usable again: a thumbnail opens the large view.
    await gallery(page, contentId).locator('.thumbnail').first().click();
    await gallery(page, contentId).locator('.large_picture img[alt="Content image"]').waitFor();
  });

  it('swallows clicks while the picker is open, and a picture that cannot be decoded stores nothing', async () => {
    const contentId = await openNoteWithGallery(page, [{ id: 'seed-1', timestamp: 1 }], jpeg);
    const picturesBefore = await storedIds(page, 'images');

    const chooser = page.waitForEvent('filechooser');
    await gallery(page, contentId).locator('.add_picture').click();
    const opened = await chooser;
    await page.locator('.picking_layer').waitFor();
    // A click on the item's more button lands on the layer: no dialog opens.
    await page.locator(`[data-content-id="${contentId}"] .content_more`).click({ force: true });
    expect(await page.locator('#dialogEditContent').count()).toBe(0);

    await opened.setFiles({ name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('this is no picture at all') });
    await expectNotBusy(page);
    await page.waitForTimeout(300);
    expect(await storedIds(page, 'images')).toEqual(picturesBefore);
    // Refused by the worker as undecodable, without a second try on the page; no other error so far.
    expect(app.problems.errors).toHaveLength(1);
    expect(app.problems.errors[0]).toMatch(/^catch error in add image: Error: invalid image data/);
    await page.locator(`[data-content-id="${contentId}"] .content_more`).click();
    await page.locator('#dialogEditContent').waitFor();
    await page.keyboard.press('Escape');
  });

  it('disables the add button at ten pictures; the large view closes, and deletes without asking', async () => {
    // Ids in the reverse order of the timestamps: the row follows the timestamps.
    const seeded = Array.from({ length: 10 }, (_, i) => ({ id: `picture-${9 - i}`, timestamp: 1000 + i }));
    const contentId = await openNoteWithGallery(page, seeded, jpeg);
    const addButton = gallery(page, contentId).locator('.add_picture');
    await vi.waitFor(async () => expect(await thumbnailIds(page, contentId)).toEqual(seeded.map((picture) => picture.id)));
    expect(await addButton.isDisabled()).toBe(true);

    const thumbnail = (id: string) => gallery(page, contentId).locator(`.thumbnail[data-image-id="${id}"]`);
    const large = gallery(page, contentId).locator('.large_picture');
    await thumbnail('picture-3').click();
    await large.locator('img[alt="Content image"]').waitFor();
    await large.locator('.close_large').click();
    await large.waitFor({ state: 'detached' });

    await thumbnail('picture-3').click();
    await large.locator('.delete_picture').click();
    await large.waitFor({ state: 'detached' });
    await vi.waitFor(async () => expect(await storedIds(page, 'images')).not.toContain('picture-3'));
    await vi.waitFor(async () => expect(await thumbnailIds(page, contentId)).toHaveLength(9));
    expect(await page.locator('#dialogDeleteContent').count()).toBe(0);
    await expectNotBusy(page);
    expect(await addButton.isEnabled()).toBe(true);
  });

  it('closes the large view when its picture is deleted on another device', async () => {
    const contentId = await openNoteWithGallery(page, [{ id: 'other-1', timestamp: 1 }, { id: 'other-2', timestamp: 2 }], jpeg);
    const large = gallery(page, contentId).locator('.large_picture');
    await gallery(page, contentId).locator('.thumbnail[data-image-id="other-2"]').click();
    await large.locator('img[alt="Content image"]').waitFor();

    // Deleted as the sync client would: a write outside the page's store, announced to its live queries.
    await page.evaluate(async () => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const tx = db.transaction('images', 'readwrite');
      tx.objectStore('images').delete('other-2');
      await new Promise((resolve, reject) => {
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();
      const channel = new BroadcastChannel('x-storagemutated-1');
      channel.postMessage({ all: true });
      channel.close();
    });
    await large.waitFor({ state: 'detached' });
    expect(await thumbnailIds(page, contentId)).toEqual(['other-1']);
  });

  it('shows a gallery in the recycle bin read-only, in id order, in 5, 3 or 2 columns by window width', async () => {
    // Ids in another order than the timestamps.
    const seeded = ['g', 'c', 'e', 'a', 'f', 'b', 'd'].map((letter, i) => ({ id: `bin-${letter}`, timestamp: i }));
    const contentId = await openNoteWithGallery(page, seeded, jpeg, true);
    await page.locator('#notebookMenuButton').click();
    await page.locator('#recycleBinRow').click();
    await page.locator('#trashTreePane .note_name').last().click();
    const viewer = page.locator(`#trashContentList [data-content-id="${contentId}"].viewer_images`);
    await viewer.locator('img[alt="Content image"]').first().waitFor();
    const cells = viewer.locator('.viewer_image_cell');
    expect(await cells.evaluateAll((items) => items.map((item) => item.getAttribute('data-image-id')))).toEqual(
      seeded.map((picture) => picture.id).sort(),
    );
    expect(await viewer.locator('button').count()).toBe(0);

    const columns = () =>
      cells.evaluateAll((items) => {
        const boxes = items.map((item) => item.getBoundingClientRect());
        for (const box of boxes) if (Math.abs(box.width - box.height) > 1) return -1; // not square
        return new Set(boxes.map((box) => Math.round(box.left))).size;
      });
    const widths: [number, number][] = [[1300, 5], [501, 5], [500, 3], [301, 3], [300, 2]];
    for (const [width, expected] of widths) {
      await page.setViewportSize({ width, height: 750 });
      await vi.waitFor(async () => expect(await columns()).toBe(expected));
    }
    await page.setViewportSize({ width: 1300, height: 750 });
  });

  // Last: the page loses its offscreen drawing surface for good.
  it('scales on the page where no offscreen surface exists, the height rounded', async () => {
    const photo = await drawPicture(page, 300, 199, 'image/jpeg');
    await app.browser.context.addInitScript(() => {
      delete (window as { OffscreenCanvas?: unknown }).OffscreenCanvas;
    });
    const contentId = await openNoteWithGallery(page, [], jpeg);
    expect(await page.evaluate(() => typeof OffscreenCanvas)).toBe('undefined');
    await pick(page, gallery(page, contentId).locator('.add_picture'), { name: 'photo.jpg', mimeType: 'image/jpeg', buffer: photo });
    await vi.waitFor(async () => expect(await thumbnailIds(page, contentId)).toHaveLength(1), { timeout: 10_000 });
    await expectNotBusy(page);
    const stored = await page.evaluate(
      async (contentId) => {
        const db = await new Promise<IDBDatabase>((resolve, reject) => {
          const request = indexedDB.open('TarnwicksDBcloud');
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        const records = await new Promise<{ content_id: string; img_base64: ArrayBuffer }[]>((resolve, reject) => {
          const read = db.transaction('images').objectStore('images').getAll();
          read.onsuccess = () => resolve(read.result as { content_id: string; img_base64: ArrayBuffer }[]);
          read.onerror = () => reject(read.error);
        });
        db.close();
        const record = records.find((item) => item.content_id === contentId)!;
        const bitmap = await createImageBitmap(new Blob([record.img_base64]));
        return { firstBytes: [...new Uint8Array(record.img_base64, 0, 3)], width: bitmap.width, height: bitmap.height };
      },
      contentId,
    );
    // 199 * 1400 / 300 = 928.67, rounded.
    expect(stored).toEqual({ firstBytes: [0xff, 0xd8, 0xff], width: 1400, height: 929 });
  });
});
