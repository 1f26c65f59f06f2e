// Sketch pads in the note pane as a person uses them in Chromium, with the mouse: a new pad drawn on
// and stored 1000 ms later in the relative stroke format, a colour and a width picked, undo, the 101st
// stroke refused, the eraser, clearing through its dialog, the inactive mode surviving a reload, a
// drawing from another device taken without a save (bad strokes in it left out), a new window width
// keeping the shape, and the read-only viewer in the recycle bin.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, putNoteWithItem, type RunningApp, readTable, type StoredRecord, passFirstStart } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };
const otherDevice = 'another-device-0000';

interface StoredStroke {
  points: { x: number; y: number }[];
  size: number;
  color: string;
  cap: string;
  join: string;
  miterLimit: number;
}

interface StoredSketch {
  padJSON: { aspectRatio: number; strokes: StoredStroke[] };
  lineColor: string;
  lineWidth: number | string;
  penActive: boolean;
  eraserActive: boolean;
}

/** A stroke from (x1, y1) to (x2, y2), in fractions of the pad, with `steps` points between. */
function line(x1: number, y1: number, x2: number, y2: number, size = 0.01, color = '#000', steps = 4): StoredStroke {
  const points = Array.from({ length: steps + 1 }, (_, i) => ({ x: x1 + ((x2 - x1) * i) / steps, y: y1 + ((y2 - y1) * i) / steps }));
  return { points, size, color, cap: 'round', join: 'round', miterLimit: 10 };
}

function sketch(strokes: unknown[], fields: Partial<StoredSketch> = {}): StoredSketch {
  return { padJSON: { aspectRatio: 1 / 0.65, strokes: strokes as StoredStroke[] }, lineColor: '#000', lineWidth: 3, penActive: true, eraserActive: false, ...fields };
}

async function payloadOf(page: Page, contentId: string): Promise<StoredRecord> {
  const found = (await readTable(page, 'contents_data')).filter((payload) => payload.content_id === contentId && payload.type === '');
  expect(found.length).toBe(1);
  return found[0]!;
}

const storedSketch = async (page: Page, contentId: string): Promise<StoredSketch> => (await payloadOf(page, contentId)).data as StoredSketch;

/**
 * Stores a new note as the selected note of the notebook "Sketch" (made on the first call), with one
 * opened sketch item whose payload holds `data`, or with no item when `data` is undefined; reloads and
 * opens the notebook. Gives the item's content id. A note stored `deleted` is in the recycle bin.
 */
async function openNoteWithSketch(page: Page, data: unknown, deleted = false): Promise<string> {
  const contentId = await putNoteWithItem(page, {
    notebook: 'Sketch', notePrefix: 'Pad', type: 'sketch', itemData: 'some sketch', payload: data, deleted,
  });
  await page.reload();
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Sketch' }).click();
  if (deleted) await page.locator('#treePane').waitFor();
  else if (data === undefined) await page.locator('#noteContentList').waitFor();
  else await canvasOf(page, contentId).waitFor();
  return contentId;
}

/** Writes the item's payload as another device would, and announces it as the store announces writes. */
async function writeFromOtherDevice(page: Page, contentId: string, data: unknown): Promise<void> {
  await page.evaluate(
    async ({ contentId, data, otherDevice }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const tx = db.transaction('contents_data', 'readwrite');
      const store = tx.objectStore('contents_data');
      const all = store.getAll();
      all.onsuccess = () => {
        const record = (all.result as { content_id: string; type: string }[]).find((item) => item.content_id === contentId && item.type === '');
        store.put({ ...record, data, timestamp: Date.now(), my_id: otherDevice });
      };
      await new Promise((resolve, reject) => {
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();
      const channel = new BroadcastChannel('x-storagemutated-1');
      channel.postMessage({ all: true });
      channel.close();
    },
    { contentId, data, otherDevice },
  );
}

const frameOf = (page: Page, contentId: string): Locator => page.locator(`#noteContentList [data-content-id="${contentId}"]`);
const canvasOf = (page: Page, contentId: string): Locator => frameOf(page, contentId).locator('canvas.sketch_canvas');
const toolOf = (page: Page, contentId: string, tool: string): Locator => frameOf(page, contentId).locator(`.sketch_tool[data-tool="${tool}"]`);

/** Draws with the mouse from (x1, y1) to (x2, y2), fractions of the pad as shown. */
async function drawLine(page: Page, canvas: Locator, x1: number, y1: number, x2: number, y2: number): Promise<void> {
  const box = (await canvas.boundingBox())!;
  await page.mouse.move(box.x + x1 * box.width, box.y + y1 * box.height);
  await page.mouse.down();
  await page.mouse.move(box.x + x2 * box.width, box.y + y2 * box.height, { steps: 6 });
  await page.mouse.up();
}

/** Whether the canvas has paint at (x, y), fractions of its size. */
function inkAt(canvas: Locator, x: number, y: number): Promise<boolean> {
  return canvas.evaluate(
    (element, { x, y }) => {
      const canvas = element as HTMLCanvasElement;
      const pixel = canvas.getContext('2d')!.getImageData(Math.round(x * canvas.width), Math.round(y * canvas.height), 1, 1).data;
      return pixel[3]! > 0;
    },
    { x, y },
  );
}

/** The colour painted at (x, y) as "r,g,b". */
function colourAt(canvas: Locator, x: number, y: number): Promise<string> {
  return canvas.evaluate(
    (element, { x, y }) => {
      const canvas = element as HTMLCanvasElement;
      const pixel = canvas.getContext('2d')!.getImageData(Math.round(x * canvas.width), Math.round(y * canvas.height), 1, 1).data;
      return `${pixel[0]},${pixel[1]},${pixel[2]}`;
    },
    { x, y },
  );
}

async function waitForStored(page: Page, contentId: string, check: (data: StoredSketch) => void): Promise<void> {
  await vi.waitFor(async () => check(await storedSketch(page, contentId)), { timeout: 6000, interval: 100 });
}

describe('sketch pads', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await passFirstStart(page);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('adds an empty pad and stores drawn strokes 1000 ms after the last, relative to the pad, then a picked colour and width, and undo', async () => {
    await openNoteWithSketch(page, undefined);
    await page.locator('#addContentButton').click();
    await page.locator('#dialogAddContentType .nb_dialog_row', { hasText: 'Sketch Pad' }).click();
    const frame = page.locator('#noteContentList [data-content-type="sketch"]');
    await frame.locator('canvas.sketch_canvas').waitFor();
    const contentId = (await frame.getAttribute('data-content-id'))!;
    const canvas = canvasOf(page, contentId);
    expect((await payloadOf(page, contentId)).data).toBe('some sketch');
    expect(await toolOf(page, contentId, 'pen').getAttribute('aria-pressed')).toBe('true');
    const dot = frame.locator('.sketch_dot');
    expect(await dot.evaluate((element) => [getComputedStyle(element).width, getComputedStyle(element).backgroundColor])).toEqual(['3px', 'rgb(0, 0, 0)']);

    const box = (await canvas.boundingBox())!;
    expect(box.height).toBeCloseTo(box.width * 0.65, 0);
    await drawLine(page, canvas, 0.1, 0.1, 0.4, 0.3);
    await drawLine(page, canvas, 0.6, 0.1, 0.9, 0.1);
    const lastStroke = Date.now();
    expect(await inkAt(canvas, 0.25, 0.2)).toBe(true);
    expect(await inkAt(canvas, 0.75, 0.1)).toBe(true);
    expect((await payloadOf(page, contentId)).data).toBe('some sketch');

    await waitForStored(page, contentId, (data) => expect(data.padJSON?.strokes).toHaveLength(2));
    expect(Date.now() - lastStroke).toBeGreaterThanOrEqual(900);
    const stored = await storedSketch(page, contentId);
    expect(stored).toMatchObject({ lineColor: '#000', lineWidth: 3, penActive: true, eraserActive: false });
    expect(stored.padJSON.aspectRatio).toBeCloseTo(1 / 0.65, 2);
    const [first, second] = stored.padJSON.strokes;
    expect(first).toMatchObject({ color: '#000', cap: 'round', join: 'round', miterLimit: 10 });
    expect(first!.size).toBeCloseTo(3 / box.width, 6);
    // Pressed at (0.1, 0.1), released at (0.4, 0.3): both ends are stored, as fractions of the pad.
    expect(first!.points[0]!.x).toBeCloseTo(0.1, 2);
    expect(first!.points[0]!.y).toBeCloseTo(0.1, 2);
    expect(first!.points.at(-1)!.x).toBeCloseTo(0.4, 2);
    expect(first!.points.at(-1)!.y).toBeCloseTo(0.3, 2);
    expect(first!.points.length).toBeGreaterThanOrEqual(6);
    expect(second!.points[0]!.x).toBeCloseTo(0.6, 2);

    // Red and 10 px for the next stroke; the drawn ones keep theirs. The width is stored as text.
    await toolOf(page, contentId, 'palette').click();
    await page.locator('#dialogColorPickerSketchpad button').first().waitFor();
    expect(await page.locator('#dialogColorPickerSketchpad button').count()).toBe(15);
    await page.locator('#dialogColorPickerSketchpad [data-color="#E03E2D"]').click();
    await page.locator('#dialogColorPickerSketchpad').waitFor({ state: 'detached' });
    await toolOf(page, contentId, 'lineWidth').click();
    await page.locator('#dialogLinePickerSketchpad [data-width="10"]').click();
    expect(await dot.evaluate((element) => [getComputedStyle(element).width, getComputedStyle(element).backgroundColor])).toEqual(['10px', 'rgb(224, 62, 45)']);
    await drawLine(page, canvas, 0.1, 0.5, 0.5, 0.5);
    expect(await colourAt(canvas, 0.3, 0.5)).toBe('224,62,45');
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes).toHaveLength(3));
    const picked = await storedSketch(page, contentId);
    expect(picked).toMatchObject({ lineColor: '#E03E2D', lineWidth: '10' });
    expect(picked.padJSON.strokes[2]!.color).toBe('#E03E2D');
    expect(picked.padJSON.strokes[2]!.size).toBeCloseTo(10 / box.width, 6);
    expect(picked.padJSON.strokes[0]!.color).toBe('#000');

    // Undo takes the newest stroke away; there is no redo.
    await toolOf(page, contentId, 'undo').click();
    expect(await inkAt(canvas, 0.3, 0.5)).toBe(false);
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes).toHaveLength(2));
    expect(await frameOf(page, contentId).locator('.sketch_tool[data-tool="redo"]').count()).toBe(0);
  });

  it('stores a stroke that ends by leaving the pad, and one drawn with a finger', async () => {
    const contentId = await openNoteWithSketch(page, 'some sketch');
    const canvas = canvasOf(page, contentId);
    const box = (await canvas.boundingBox())!;
    await page.mouse.move(box.x + 0.5 * box.width, box.y + 0.2 * box.height);
    await page.mouse.down();
    await page.mouse.move(box.x + 0.5 * box.width, box.y - 30, { steps: 8 });
    await page.mouse.up();
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes).toHaveLength(1));
    const left = (await storedSketch(page, contentId)).padJSON.strokes[0]!;
    expect(left.points[0]!.y).toBeCloseTo(0.2, 2);
    expect(left.points.at(-1)!.y).toBeLessThanOrEqual(0.01);

    // A finger: touch start, moves, lift, sent as a touch screen sends them.
    const session = await page.context().newCDPSession(page);
    const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', x?: number, y?: number) =>
      session.send('Input.dispatchTouchEvent', {
        type,
        touchPoints: x === undefined ? [] : [{ x: box.x + x * box.width, y: box.y + y! * box.height }],
      });
    await touch('touchStart', 0.1, 0.4);
    for (let i = 1; i <= 6; i++) await touch('touchMove', 0.1 + i * 0.05, 0.4);
    await touch('touchEnd');
    await session.detach();
    expect(await inkAt(canvas, 0.25, 0.4)).toBe(true);
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes).toHaveLength(2));
    const finger = (await storedSketch(page, contentId)).padJSON.strokes[1]!;
    expect(finger.points[0]!.x).toBeCloseTo(0.1, 2);
    expect(finger.points.at(-1)!.x).toBeCloseTo(0.4, 2);
  });

  it('refuses the 101st stroke with the message and keeps 100', async () => {
    const strokes = Array.from({ length: 99 }, (_, i) => line(0.05, 0.02 + i * 0.003, 0.15, 0.02 + i * 0.003, 0.002));
    const contentId = await openNoteWithSketch(page, sketch(strokes));
    const canvas = canvasOf(page, contentId);
    await drawLine(page, canvas, 0.5, 0.1, 0.8, 0.1);
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes).toHaveLength(100));

    await drawLine(page, canvas, 0.5, 0.3, 0.8, 0.3);
    await page.locator('#dialogInfoText', { hasText: 'Maximum 100 strokes per sketch.' }).waitFor();
    expect(await inkAt(canvas, 0.65, 0.3)).toBe(false);
    expect(await inkAt(canvas, 0.65, 0.1)).toBe(true);
    await page.locator('#dialogInfoText').click();
    await page.waitForTimeout(1500);
    expect((await storedSketch(page, contentId)).padJSON.strokes).toHaveLength(100);
  });

  it('keeps every one of 100 quickly drawn strokes and refuses the 101st', async () => {
    const contentId = await openNoteWithSketch(page, 'some sketch');
    const canvas = canvasOf(page, contentId);
    const box = (await canvas.boundingBox())!;
    // Eleven columns of ten short dashes, drawn without pauses; the 101st dash is alone in the last column.
    const dashAt = (i: number) => ({ x: 0.04 + Math.floor(i / 10) * 0.085, y: 0.05 + (i % 10) * 0.09 });
    for (let i = 0; i < 101; i++) {
      const { x, y } = dashAt(i);
      await page.mouse.move(box.x + x * box.width, box.y + y * box.height);
      await page.mouse.down();
      await page.mouse.move(box.x + (x + 0.04) * box.width, box.y + y * box.height, { steps: 2 });
      await page.mouse.up();
    }
    await page.locator('#dialogInfoText', { hasText: 'Maximum 100 strokes per sketch.' }).waitFor();
    expect(await inkAt(canvas, dashAt(100).x + 0.02, dashAt(100).y)).toBe(false);
    expect(await inkAt(canvas, dashAt(99).x + 0.02, dashAt(99).y)).toBe(true);
    await page.locator('#dialogInfoText').click();
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes).toHaveLength(100));
    const stored = (await storedSketch(page, contentId)).padJSON.strokes;
    expect(stored.at(-1)!.points[0]!.x).toBeCloseTo(dashAt(99).x, 2);
    expect(stored.at(-1)!.points[0]!.y).toBeCloseTo(dashAt(99).y, 2);
  });

  it('erases the newest stroke near a click in eraser mode, and nothing on the line between far points', async () => {
    // The long stroke has points only at its ends; the two short ones overlap at the pad's middle.
    const long = line(0.1, 0.2, 0.9, 0.2, 0.02, '#000', 1);
    const older = line(0.5, 0.3, 0.6, 0.3, 0.01, '#3598DB', 1);
    const newer = line(0.5, 0.3, 0.5, 0.4, 0.01, '#E03E2D', 1);
    const under = line(0.6, 0.3, 0.7, 0.35, 0.01, '#2DC26B', 1);
    const contentId = await openNoteWithSketch(page, sketch([under, long, older, newer]));
    const canvas = canvasOf(page, contentId);
    await toolOf(page, contentId, 'eraser').click();
    expect(await toolOf(page, contentId, 'eraser').getAttribute('aria-pressed')).toBe('true');
    // The mode switch alone is saved.
    await waitForStored(page, contentId, (data) => expect(data).toMatchObject({ penActive: true, eraserActive: true }));

    const box = (await canvas.boundingBox())!;
    const at = (x: number, y: number) => ({ x: box.x + x * box.width, y: box.y + y * box.height });
    // On the painted line of the long stroke, far from both its points: nothing happens.
    await page.mouse.click(at(0.5, 0.2).x, at(0.5, 0.2).y);
    // 13 px left of the short strokes' shared point: out of reach.
    await page.mouse.click(at(0.5, 0.3).x - 13, at(0.5, 0.3).y);
    await page.waitForTimeout(1500);
    expect((await storedSketch(page, contentId)).padJSON.strokes).toHaveLength(4);
    expect(await inkAt(canvas, 0.5, 0.2)).toBe(true);

    // 9 px left of it: the newer of the two goes; dragging in eraser mode draws nothing.
    await page.mouse.click(at(0.5, 0.3).x - 9, at(0.5, 0.3).y);
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes.map((stroke) => stroke.color)).toEqual(['#2DC26B', '#000', '#3598DB']));
    expect(await inkAt(canvas, 0.5, 0.37)).toBe(false);
    await drawLine(page, canvas, 0.2, 0.5, 0.4, 0.5);
    expect(await inkAt(canvas, 0.3, 0.5)).toBe(false);

    // A finger erases at its first touch point: the newer of the two strokes there, and only that one.
    const session = await page.context().newCDPSession(page);
    const finger = at(0.6, 0.3);
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: finger.x + 5, y: finger.y }] });
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await session.detach();
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes.map((stroke) => stroke.color)).toEqual(['#2DC26B', '#000']));
    await page.waitForTimeout(300);
    expect((await storedSketch(page, contentId)).padJSON.strokes).toHaveLength(2);
  });

  it('clears the pad only after "yes" in the clear dialog', async () => {
    const contentId = await openNoteWithSketch(page, sketch([line(0.1, 0.1, 0.5, 0.1), line(0.1, 0.2, 0.5, 0.2)]));
    const canvas = canvasOf(page, contentId);
    await toolOf(page, contentId, 'clear').click();
    const dialog = page.locator('#dialogClearSketchpad');
    expect((await dialog.locator('#clearSketchpadText').textContent())?.trim()).toBe('clear sketchpad ?');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('dialogClearSketchpad');
    await dialog.locator('#clearSketchpadNo', { hasText: 'no' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await inkAt(canvas, 0.3, 0.1)).toBe(true);

    await toolOf(page, contentId, 'clear').click();
    await dialog.locator('#clearSketchpadYes', { hasText: 'yes' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await inkAt(canvas, 0.3, 0.1)).toBe(false);
    await waitForStored(page, contentId, (data) => expect(data.padJSON.strokes).toEqual([]));
  });

  it('keeps the inactive mode over a reload: covered, and drawing stores nothing', async () => {
    const contentId = await openNoteWithSketch(page, 'some sketch');
    await toolOf(page, contentId, 'inactive').click();
    await waitForStored(page, contentId, (data) => expect(data).toMatchObject({ penActive: false, eraserActive: false }));

    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Sketch' }).click();
    const canvas = canvasOf(page, contentId);
    await canvas.waitFor();
    expect(await toolOf(page, contentId, 'inactive').getAttribute('aria-pressed')).toBe('true');
    const cover = frameOf(page, contentId).locator('.sketch_cover');
    expect(await cover.evaluate((element) => [getComputedStyle(element).backgroundColor, getComputedStyle(element).cursor])).toEqual([
      'rgba(255, 255, 255, 0.5)',
      'not-allowed',
    ]);
    const before = await payloadOf(page, contentId);
    await drawLine(page, canvas, 0.1, 0.1, 0.5, 0.2);
    expect(await inkAt(canvas, 0.3, 0.15)).toBe(false);
    await page.waitForTimeout(1500);
    expect((await payloadOf(page, contentId)).timestamp).toBe(before.timestamp);

    // The pen mode takes strokes again.
    await toolOf(page, contentId, 'pen').click();
    await drawLine(page, canvas, 0.1, 0.1, 0.5, 0.2);
    await waitForStored(page, contentId, (data) => expect(data).toMatchObject({ penActive: true, padJSON: { strokes: [{ color: '#000' }] } }));
  });

  it('takes a drawing from another device without saving it back, leaving out strokes it cannot draw', async () => {
    const contentId = await openNoteWithSketch(page, sketch([line(0.1, 0.1, 0.4, 0.1)]));
    const canvas = canvasOf(page, contentId);
    const foreign = sketch(
      [line(0.1, 0.5, 0.9, 0.5, 0.02, '#169179'), { points: 'broken', size: 1 }, null, line(0.2, 0.3, 0.3, 0.3, 0.01, '#000')],
      { lineColor: '#3598DB', lineWidth: '20', penActive: true, eraserActive: true },
    );
    await writeFromOtherDevice(page, contentId, foreign);
    await vi.waitFor(async () => expect(await inkAt(canvas, 0.5, 0.5)).toBe(true));
    expect(await inkAt(canvas, 0.25, 0.1)).toBe(false);
    expect(await inkAt(canvas, 0.25, 0.3)).toBe(true);
    expect(await toolOf(page, contentId, 'eraser').getAttribute('aria-pressed')).toBe('true');
    const dot = frameOf(page, contentId).locator('.sketch_dot');
    expect(await dot.evaluate((element) => [getComputedStyle(element).width, getComputedStyle(element).backgroundColor])).toEqual(['20px', 'rgb(53, 152, 219)']);
    await page.waitForTimeout(1500);
    const stored = await payloadOf(page, contentId);
    expect(stored.my_id).toBe(otherDevice);
    expect(stored.data).toEqual(foreign);
    expect(app.problems.errors).toEqual([]);
  });

  it('redraws the same shape at a new window width', async () => {
    const contentId = await openNoteWithSketch(page, sketch([line(0.2, 0.2, 0.8, 0.2, 0.02), line(0.5, 0.1, 0.5, 0.4, 0.02)]));
    const canvas = canvasOf(page, contentId);
    const wide = (await canvas.boundingBox())!;
    await page.setViewportSize({ width: 1000, height: 750 });
    try {
      await vi.waitFor(async () => expect((await canvas.boundingBox())!.width).toBeLessThan(wide.width - 100));
      const narrow = (await canvas.boundingBox())!;
      expect(narrow.height).toBeCloseTo(narrow.width * 0.65, 0);
      for (const [x, y] of [[0.2, 0.2], [0.8, 0.2], [0.5, 0.1], [0.5, 0.4], [0.5, 0.2]] as const) expect(await inkAt(canvas, x, y)).toBe(true);
      for (const [x, y] of [[0.35, 0.3], [0.1, 0.5]] as const) expect(await inkAt(canvas, x, y)).toBe(false);
      // The line keeps its width relative to the pad: 2 % of the width, about 1 % either side.
      expect(await inkAt(canvas, 0.35, 0.2 + (0.008 * narrow.width) / narrow.height)).toBe(true);
      expect(await inkAt(canvas, 0.35, 0.2 + (0.014 * narrow.width) / narrow.height)).toBe(false);
    } finally {
      await page.setViewportSize({ width: 1300, height: 750 });
    }
  });

  it('shows a pad in the recycle bin read-only', async () => {
    const contentId = await openNoteWithSketch(page, sketch([line(0.1, 0.3, 0.9, 0.3, 0.02, '#E03E2D')]), true);
    await page.locator('#notebookMenuButton').click();
    await page.locator('#recycleBinRow').click();
    const noteName = (await readTable(page, 'notes')).find((note) => note.status === 'deleted')!.name as string;
    await page.locator('#trashTreePane .note_name', { hasText: noteName }).click();
    const viewer = page.locator(`#trashContentList [data-content-id="${contentId}"] .sketch_viewer`);
    const canvas = viewer.locator('canvas.sketch_canvas');
    await canvas.waitFor();
    await vi.waitFor(async () => expect(await colourAt(canvas, 0.5, 0.3)).toBe('224,62,45'));
    expect(await viewer.locator('.sketch_viewer_cover').evaluate((element) => getComputedStyle(element).backgroundColor)).toBe('rgba(255, 255, 255, 0.2)');
    await drawLine(page, canvas, 0.1, 0.6, 0.9, 0.6);
    expect(await inkAt(canvas, 0.5, 0.6)).toBe(false);
    expect((await payloadOf(page, contentId)).my_id).toBe('seed');
  });
});
