// The real program on the desktop's accessibility bus: with at-spi's bus running beside the session
// bus, a screen reader's view of the program (read here through pyatspi and the AT-SPI interfaces of
// the web process) holds the note tree's items by role and name, and the open dialog with its
// buttons. The page script seeds one notebook and opens the dialog; the Python script reads the bus.
import { spawn, type ChildProcess } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { pageScript } from './support/page-script.ts';
import { execFileAsync, findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { storeHelpers } from './support/store-helpers.mjs';

const display = inject('display');
const sessionBus = inject('sessionBus');
const harness = requiredEnv('TARNWICK_TEST_HOST');
const finder = fileURLToPath(new URL('./support/atspi-find.py', import.meta.url));

interface Found {
  app: boolean;
  found: { role: string; name: string }[];
  apps: string[];
}

/** Asks the accessibility bus for the objects of `roles` in the program, waiting until `names` are all there. */
async function findOnBus(roles: string[], names: string[], timeoutS = 30): Promise<Found> {
  const env: NodeJS.ProcessEnv = { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: sessionBus };
  delete env.NO_AT_BRIDGE;
  delete env.GTK_A11Y;
  // The system's Python, where the distribution's pyatspi is installed.
  const { stdout } = await execFileAsync('/usr/bin/python3', [finder, 'tarnwick', String(timeoutS), roles.join(','), ...names], { env });
  return JSON.parse(stdout) as Found;
}

const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };

const script = pageScript(`${storeHelpers}
  if (localStorage.getItem('accepttedTerms') !== 'true') {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    location.reload();
    return;
  }
  await waitFor('#notebooks_list');
  if ((await readAll('notebooks')).length === 0) {
    const now = Date.now();
    const note = (id, name, childOf, siblingOf) => ({ id, name, timestamp: now, notebook_id: 'b1', child_of: childOf,
      sibling_of: siblingOf, status: '', selected: true, show_children: false, showChildren: true, settings: ${JSON.stringify(settings)} });
    await run(['notebooks', 'notes'], 'readwrite', (tx) => {
      tx.objectStore('notebooks').put({ id: 'b1', name: 'Spoken', timestamp: now, version: 1, selected_note: null,
        selected_register: 1, sibling_of: '', status: '' });
      tx.objectStore('notes').put(note('n1', 'Groceries', '', ''));
      tx.objectStore('notes').put(note('n2', 'Apples', 'n1', ''));
      tx.objectStore('notes').put(note('n3', 'Letters', '', 'n1'));
      return {};
    });
    location.reload();
    return;
  }
  (await waitFor('#notebooks_list .notebook_name')).click();
  // Two frames drawn: WebKit brings its accessible tree up to date as it renders.
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  await waitFor('#treePane [role="treeitem"][aria-label="Apples"]');
  await drawn();
  report({ step: 'tree' });
  // The test answers once it has read the tree: then the move-to-bin question opens.
  await new Promise((resolve) => window.addEventListener('keydown', (event) => event.key === 'F9' && resolve(), { once: true }));
  document.querySelector('#treePane [data-note-id="n3"] .more').click();
  (await waitFor('#deleteNoteRow')).click();
  await waitFor('#deleteNoteYes');
  await drawn();
  report({ step: 'dialog' });
`);

describe('the program on the accessibility bus', () => {
  let bus: ChildProcess | undefined;

  beforeAll(() => {
    // The accessibility bus of this session, as a desktop session starts it.
    bus = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], {
      env: { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: sessionBus },
      stdio: 'ignore',
    });
  });
  afterAll(() => {
    bus?.kill('SIGTERM');
  });

  it('shows the note tree and the dialog to a screen reader by role and name', async () => {
    const host = startHost({ binary: harness, display, dataDir: makeTempDir('accessibility'), sessionBus, script });
    try {
      await host.waitForReport((report) => report.step === 'tree', 60_000);
      const tree = await findOnBus(['tree', 'tree item'], ['Groceries', 'Apples', 'Letters']);
      expect(tree.app, `applications on the bus: ${JSON.stringify(tree.apps)}`).toBe(true);
      expect(tree.found).toEqual(
        expect.arrayContaining([
          { role: 'tree item', name: 'Groceries' },
          { role: 'tree item', name: 'Apples' },
          { role: 'tree item', name: 'Letters' },
        ]),
      );
      expect(tree.found.filter((entry) => entry.role === 'tree')).toHaveLength(1);

      // A click on the header gives the window the keyboard, then F9 goes to the page.
      const windowId = await findWindow(display, 'Tarnwick');
      await xdotool(display, 'mousemove', '--window', windowId, '5', '5', 'click', '1');
      await xdotool(display, 'key', 'F9');
      await host.waitForReport((report) => report.step === 'dialog');
      const dialog = await findOnBus(['dialog', 'push button'], ['Move note to the bin ?', 'No', 'Yes']);
      expect(dialog.found).toEqual(
        expect.arrayContaining([
          { role: 'dialog', name: 'Move note to the bin ?' },
          { role: 'push button', name: 'No' },
          { role: 'push button', name: 'Yes' },
        ]),
      );
    } finally {
      host.kill();
      await host.exited;
    }
  });
});
