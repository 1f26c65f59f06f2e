// Writing in a note in the real program: the rich-text and code editors, loaded from the embedded
// table on first use, take real typing in WebKitGTK and store what was typed; a flash card's sides
// and a sketch pad come up too. The page script seeds one notebook with a note of three items, opens
// it, and reports what the pane shows and what the store holds.
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';
import { storeHelpers } from './support/store-helpers.mjs';

const display = inject('display');
const harness = requiredEnv('TARNWICK_TEST_HOST');

const script = pageScript(`
  if (localStorage.getItem('accepttedTerms') !== 'true') {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    location.reload();
    return;
  }
  ${storeHelpers}
  const payloads = () => readAll('contents_data');

  // The dashboard shows once the program has opened (and made) its database.
  await waitFor('#notebooks_list');
  const notebooks = await readAll('notebooks');
  if (notebooks.length === 0) {
    const now = Date.now();
    const card = { q_text: true, q_code: false, q_img: false, q_sketch: true, a_text: true, a_code: false, a_img: false,
      a_sketch: false, register: 1, answered_wright: 0, answered_wrong: 0 };
    const item = (id, siblingOf, type, data) => ({ id, timestamp: now, note_id: 'n1', sibling_of: siblingOf, status: '',
      type, data, selected: false, show_content: true, files: [] });
    const payload = (id, contentId, type, data) => ({ id, content_id: contentId, type, timestamp: now, data, my_id: 'seed' });
    await run(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite', (tx) => {
      tx.objectStore('notebooks').put({ id: 'b1', name: 'Host', timestamp: now, version: 1, selected_note: 'n1',
        selected_register: 1, sibling_of: '', status: '' });
      tx.objectStore('notes').put({ id: 'n1', name: 'Page', timestamp: now, notebook_id: 'b1', child_of: '', sibling_of: '',
        status: '', selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' } });
      tx.objectStore('contents').put(item('t1', '', 'text', ''));
      tx.objectStore('contents').put(item('c1', 't1', 'code', ''));
      tx.objectStore('contents').put(item('f1', 'c1', 'flashcard', card));
      tx.objectStore('contents_data').put(payload('t1p', 't1', '', ''));
      tx.objectStore('contents_data').put(payload('c1p', 'c1', '', ''));
      for (const part of ['q_text', 'q_code', 'q_img', 'q_sketch', 'a_text', 'a_code', 'a_img', 'a_sketch']) {
        tx.objectStore('contents_data').put(payload('f1' + part, 'f1', part, ''));
      }
      return {};
    });
    location.reload();
    return;
  }

  (await waitFor('#notebooks_list .notebook_name')).click();
  const text = await waitFor('#noteContentList [data-content-id="t1"] .ProseMirror');
  const code = await waitFor('#noteContentList [data-content-id="c1"] .cm-content');
  await waitFor('#noteContentList [data-content-id="f1"] canvas');
  // The card's sides are drawn first and get their editors in idle moments: wait for both (or give up
  // after a while and report how many came).
  const cardEditors = async () => {
    const deadline = Date.now() + 30000;
    for (;;) {
      const count = document.querySelectorAll('#noteContentList [data-content-id="f1"] .ProseMirror').length;
      if (count >= 2 || Date.now() > deadline) return count;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  // Which item's editor has the keyboard, once the web process has handled a click in it.
  document.addEventListener('focusin', (event) => {
    const editor = event.target.closest && event.target.closest('.ProseMirror, .cm-content');
    const item = editor && editor.closest('[data-content-id]');
    if (item) report({ step: 'focus', item: item.dataset.contentId });
  });
  report({ step: 'editors', cardEditors: await cardEditors(), titleAt: centre(await waitFor('#noteTitle')),
           textAt: centre(text) });
  // The test types into the text, then into the code; each save follows two seconds after the last key.
  const storedWhen = async (id, test) => {
    const deadline = Date.now() + 20000;
    for (;;) {
      const record = (await payloads()).find((item) => item.id === id);
      if ((record && test(String(record.data))) || Date.now() > deadline) return record?.data;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  };
  const textStored = await storedWhen('t1p', (data) => data.includes('typed in WebKit'));
  // Asked for only now: a focused text editor's toolbar moves what is below it.
  report({ step: 'text stored', text: textStored, codeAt: centre(code) });
  const codeStored = await storedWhen('c1p', (data) => data.includes('x = 1'));
  report({ step: 'stored', code: codeStored, text: (await payloads()).find((item) => item.id === 't1p').data,
           shown: code.textContent });
  quit();
`);

describe('writing in a note in the real program', () => {
  it('loads the editors from the table and stores what is typed into them', async () => {
    const run = startHost({ binary: harness, display, dataDir: makeTempDir('notes'), script });
    try {
      const windowId = await findWindow(display, 'Tarnwick');
      const editors = await run.waitForReport((r) => r.step === 'editors', 60_000);
      expect(editors.cardEditors).toBe(2);
      const clickAt = async (at: { x: number; y: number }) =>
        xdotool(display, 'mousemove', '--window', windowId, String(at.x), String(at.y), 'click', '1');
      // The first click gives the window the keyboard.
      await clickAt(editors.titleAt as { x: number; y: number });
      await clickAt(editors.textAt as { x: number; y: number });
      // Keys go where the focus is once the web process has handled the click.
      await run.waitForReport((r) => r.step === 'focus' && r.item === 't1', 30_000);
      await xdotool(display, 'type', '--delay', '20', 'typed in WebKit');
      const text = await run.waitForReport((r) => r.step === 'text stored', 40_000);
      expect(text.text).toBe('<p>typed in WebKit</p>');
      await clickAt(text.codeAt as { x: number; y: number });
      await run.waitForReport((r) => r.step === 'focus' && r.item === 'c1', 30_000);
      await xdotool(display, 'type', '--delay', '20', 'x = 1');
      await xdotool(display, 'key', 'Return');
      const stored = await run.waitForReport((r) => r.step === 'stored', 40_000);
      expect(stored, JSON.stringify(stored)).toMatchObject({ code: 'x = 1\n', text: '<p>typed in WebKit</p>' });
      expect((await run.exited).code).toBe(0);
    } finally {
      run.kill();
      await run.exited;
    }
  }, 150_000);
});
