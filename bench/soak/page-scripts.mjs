// The page side of the soak run (bench/soak/measure-soak.mjs): document-start scripts for the test
// harness tarnwick_test_host. One seeds a notebook "Soak" of N notes, each with a rich text, a code block
// and a flash card; the other opens it and clicks from note to note, reporting at every checkpoint so
// that the launcher can read the memory of the program's processes while the page is idle.

const prelude = `
  var host = function () { return window.webkit.messageHandlers.tarnwick; };
  var report = function (args) { host().postMessage({ command: 'test_report', args: args }); };
  var quit = function () { setTimeout(function () { host().postMessage({ command: 'test_quit' }); }, 300); };
  var sleep = function (ms) { return new Promise(function (done) { setTimeout(done, ms); }); };
  var frame = function () { return new Promise(function (done) { requestAnimationFrame(function () { done(); }); }); };
  localStorage.setItem('languageSelected', 'true');
  localStorage.setItem('accepttedTerms', 'true');
  // Resolves with the value of test() once it is truthy (checked every 10 ms), or rejects after limitMs.
  var until = function (test, limitMs, what) {
    var deadline = Date.now() + limitMs;
    return new Promise(function (done, fail) {
      var check = function () {
        var value = test();
        if (value) done(value);
        else if (Date.now() > deadline) fail(new Error('not shown within ' + limitMs + ' ms: ' + what));
        else setTimeout(check, 10);
      };
      check();
    });
  };
`;

/**
 * The seeding script: once the program has made its database, writes the notebook and its notes
 * through IndexedDB, reports `{ seeded: true }` (or `{ error }`) and quits.
 */
export function seedScript(noteCount) {
  return `(function () {${prelude}
  until(function () { return document.querySelector('#notebooks_list'); }, 60000, 'the dashboard').then(function () {
    var open = indexedDB.open('TarnwicksDBcloud');
    open.onerror = function () { report({ error: String(open.error) }); quit(); };
    open.onsuccess = function () {
      var db = open.result;
      var tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
      var now = Date.now();
      var settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      var notebook = { id: 'soak-notebook', name: 'Soak', timestamp: now, version: 1, selected_note: 'soak-note-0',
        selected_register: 1, sibling_of: '', status: '' };
      tx.objectStore('notebooks').put(notebook);
      var card = { q_text: true, q_code: false, q_img: false, q_sketch: false, a_text: true, a_code: false, a_img: false,
        a_sketch: false, register: 1, answered_wright: 0, answered_wrong: 0 };
      var cardParts = ['q_text', 'q_code', 'q_img', 'q_sketch', 'a_text', 'a_code', 'a_img', 'a_sketch'];
      for (var i = 0; i < ${noteCount}; i++) {
        var noteId = 'soak-note-' + i;
        tx.objectStore('notes').put({ id: noteId, name: 'Soak note ' + i, timestamp: now + i, notebook_id: notebook.id,
          child_of: '', sibling_of: i === 0 ? '' : 'soak-note-' + (i - 1), status: '', selected: true,
          show_children: false, settings: settings });
        var item = function (suffix, type, siblingOf, data) {
          var id = noteId + '-' + suffix;
          tx.objectStore('contents').put({ id: id, timestamp: now, note_id: noteId, sibling_of: siblingOf, status: '',
            type: type, data: data, selected: false, show_content: true, files: [] });
          return id;
        };
        var payload = function (contentId, part, data) {
          tx.objectStore('contents_data').put({ id: contentId + '-data' + part, content_id: contentId, type: part,
            timestamp: now, data: data, my_id: 'soak' });
        };
        // Regular, bold, italic and a heading: every face the note pane draws text with.
        var html = '<h2>Section ' + i + '</h2>' +
          '<p>Note ' + i + ' holds <strong>bold words</strong>, <em>italic words</em> and <strong><em>both</em></strong>; ' +
          'the quick brown fox jumps over the lazy dog ' + i + ' times.</p>' +
          '<ul><li>first point of ' + i + '</li><li>second point with <u>underline</u></li></ul>' +
          '<p>' + Array(6).join('Lorem ipsum dolor sit amet, consectetur adipiscing elit. ') + '</p>';
        var code = Array.from({ length: 30 }, function (_, line) {
          return 'const value' + line + ' = compute(' + line + ', "note ' + i + '");';
        }).join('\\n');
        var text = item('text', 'text', '', '');
        payload(text, '', html);
        var block = item('code', 'code', text, '');
        payload(block, '', code);
        var flashcard = item('card', 'flashcard', block, card);
        cardParts.forEach(function (part) {
          payload(flashcard, part, part === 'q_text' ? '<p>What is <strong>' + i + '</strong> squared?</p>'
            : part === 'a_text' ? '<p><em>' + i * i + '</em></p>' : '');
        });
      }
      tx.oncomplete = function () { db.close(); report({ seeded: true }); quit(); };
      tx.onerror = function () { report({ error: String(tx.error) }); quit(); };
    };
  }).catch(function (error) { report({ error: String(error) }); quit(); });
})();`;
}

/**
 * The soak script: opens "Soak" (its first note is selected), then clicks the next note's row
 * `switches` times, wrapping round the notebook. After the first note and every `every` switches it
 * waits `settleMs`, reports `{ checkpoint, switches }` and stays idle `holdMs` for the launcher to
 * sample memory; then, with `idleMs` above 0, it reports `{ idle: true }` and does nothing for
 * `idleMs` plus 5 s (the launcher measures the CPU the idle program takes meanwhile); at the end it
 * reports `{ done: true, msPerSwitch }` and quits. A note counts as shown when its title, its
 * rich-text and code editors and its flash card are in the pane, plus one frame.
 */
export function soakScript({ noteCount, switches, every, settleMs, holdMs, idleMs = 0 }) {
  return `(function () {${prelude}
  var shown = function (index) {
    var title = document.querySelector('#noteTitle');
    if (!title || title.textContent.trim() !== 'Soak note ' + index) return false;
    var pane = document.querySelector('#noteContentList');
    return pane && pane.querySelector('[data-content-id="soak-note-' + index + '-text"] .ProseMirror') &&
      pane.querySelector('[data-content-id="soak-note-' + index + '-code"] .cm-content') &&
      pane.querySelector('[data-content-id="soak-note-' + index + '-card"] .ProseMirror');
  };
  // The tree draws only the rows in view: a row not drawn is scrolled to (40 px a row), as a person would.
  var rowOf = function (index) {
    var rows = document.querySelectorAll('#treePane .note_row .note_name');
    for (var i = 0; i < rows.length; i++) if (rows[i].textContent.trim() === 'Soak note ' + index) return rows[i];
    var area = rows.length ? rows[0].closest('.note_row').parentElement : null;
    while (area && area.scrollHeight <= area.clientHeight) area = area.parentElement;
    if (area) area.scrollTop = Math.max(0, index * 40 - area.clientHeight / 2);
    return null;
  };
  var checkpoint = async function (done) {
    await sleep(${settleMs});
    report({ checkpoint: true, switches: done });
    await sleep(${holdMs});
  };
  (async function () {
    var notebook = await until(function () {
      var rows = Array.prototype.slice.call(document.querySelectorAll('#notebooks_list .notebook_name'));
      return rows.filter(function (row) { return row.textContent.trim() === 'Soak'; })[0];
    }, 60000, 'the notebook row');
    notebook.click();
    await until(function () { return shown(0); }, 60000, 'the first note');
    await frame();
    await checkpoint(0);
    var started = performance.now();
    var idle = 0;
    for (var done = 1; done <= ${switches}; done++) {
      var index = done % ${noteCount};
      var row = await until(function () { return rowOf(index); }, 30000, 'the row of note ' + index);
      row.scrollIntoView({ block: 'nearest' });
      row.click();
      await until(function () { return shown(index); }, 30000, 'note ' + index);
      await frame();
      if (done % ${every} === 0 || done === ${switches}) {
        var pausedAt = performance.now();
        await checkpoint(done);
        idle += performance.now() - pausedAt;
      }
    }
    var msPerSwitch = (performance.now() - started - idle) / ${switches};
    if (${idleMs} > 0) {
      report({ idle: true });
      await sleep(${idleMs} + 5000);
    }
    report({ done: true, msPerSwitch: msPerSwitch });
    quit();
  })().catch(function (error) { report({ error: String(error && error.message || error) }); quit(); });
})();`;
}
