// Pending saves flushed as the host flushes them before the program ends: a sentence typed into a rich
// text and a line typed into a code block, then the page's flush called at once, well inside the
// editors' quiet period. When the flush answers, both payloads are stored.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { defaultHostCommands, openApp, readTable, type RunningApp, passFirstStart } from './support/index.ts';

interface FlushReport {
  written: number;
  failed: number;
  errors: string[];
}

const flush = (page: Page): Promise<FlushReport> =>
  page.evaluate(() => (globalThis as unknown as { tarnwickFlushPendingSaves(): Promise<FlushReport> }).tarnwickFlushPendingSaves());

async function storedPayload(page: Page, contentId: string): Promise<unknown> {
  const found = (await readTable(page, 'contents_data')).filter((record) => record.content_id === contentId && record.type === '');
  expect(found).toHaveLength(1);
  return found[0]!.data;
}

describe('flushing pending saves', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands: { ...defaultHostCommands, get_wp_version: () => '1.0.2' } });
    page = app.page;
    await passFirstStart(page);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('answers at once with nothing written while nothing waits', async () => {
    await expect(flush(page)).resolves.toEqual({ written: 0, failed: 0, errors: [] });
  });

  it('writes what was just typed into a code block and a rich text when the flush answers', async () => {
    await page.locator('.add_notebook').click();
    await page.keyboard.type('Diary');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Diary' }).click();
    await page.locator('#addNoteButton').click();
    await page.keyboard.type('Today');
    await page.keyboard.press('Enter');
    const text = page.locator('#noteContentList [data-content-type="text"]').first();
    await text.locator('.ProseMirror').waitFor();
    await page.locator('#addContentButton').click();
    await page.locator('#dialogAddContentType [data-type="code"]').click();
    const code = page.locator('#noteContentList [data-content-type="code"]');
    await code.locator('.cm-editor').waitFor();
    const textId = (await text.getAttribute('data-content-id'))!;
    const codeId = (await code.getAttribute('data-content-id'))!;

    await code.locator('.cm-content').click();
    await page.keyboard.type('let saved = true;');
    await text.locator('.ProseMirror').click();
    await page.keyboard.type('A sentence typed just before the window closed.');

    const report = await flush(page);
    expect(report.failed).toBe(0);
    expect(report.errors).toEqual([]);
    // The rich text was typed last; at least its save was still waiting.
    expect(report.written).toBeGreaterThanOrEqual(1);
    await expect(storedPayload(page, codeId)).resolves.toBe('let saved = true;');
    await expect(storedPayload(page, textId)).resolves.toBe('<p>A sentence typed just before the window closed.</p>');
    await expect(flush(page)).resolves.toEqual({ written: 0, failed: 0, errors: [] });
  });
});
