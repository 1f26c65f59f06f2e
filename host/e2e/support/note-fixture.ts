// Page-script pieces shared by the tests that write in a note of the real program: reading and
// writing the store directly, and one notebook "Host" with a note "Page" holding a rich text (t1),
// a code block (c1) and a sketch (s1), seeded on the first start.
import { storeHelpers as sharedStoreHelpers } from './store-helpers.mjs';

export const storeHelpers = `
  ${sharedStoreHelpers}
  const payloadOf = async (id) => (await readAll('contents_data')).find((item) => item.id === id)?.data;
`;

/**
 * Accepts the first-start questions and seeds the note once (each step reloads the page); then
 * opens the notebook and waits for the rich-text editor. Leaves `text` (its editable element).
 */
export const openSeededNote = `
  if (localStorage.getItem('accepttedTerms') !== 'true') {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    location.reload();
    return;
  }
  await waitFor('#notebooks_list');
  if ((await readAll('notebooks')).length === 0) {
    const now = Date.now();
    const item = (id, siblingOf, type) => ({ id, timestamp: now, note_id: 'n1', sibling_of: siblingOf, status: '',
      type, data: '', selected: false, show_content: true, files: [] });
    const payload = (id, contentId) => ({ id, content_id: contentId, type: '', timestamp: now, data: '', my_id: 'seed' });
    await run(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite', (tx) => {
      tx.objectStore('notebooks').put({ id: 'b1', name: 'Host', timestamp: now, version: 1, selected_note: 'n1',
        selected_register: 1, sibling_of: '', status: '' });
      tx.objectStore('notes').put({ id: 'n1', name: 'Page', timestamp: now, notebook_id: 'b1', child_of: '', sibling_of: '',
        status: '', selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' } });
      tx.objectStore('contents').put(item('t1', '', 'text'));
      tx.objectStore('contents').put(item('c1', 't1', 'code'));
      tx.objectStore('contents').put(item('s1', 'c1', 'sketch'));
      tx.objectStore('contents_data').put(payload('t1p', 't1'));
      tx.objectStore('contents_data').put(payload('c1p', 'c1'));
      tx.objectStore('contents_data').put(payload('s1p', 's1'));
      return {};
    });
    location.reload();
    return;
  }
  (await waitFor('#notebooks_list .notebook_name')).click();
  const text = await waitFor('#noteContentList [data-content-id="t1"] .ProseMirror');
`;
