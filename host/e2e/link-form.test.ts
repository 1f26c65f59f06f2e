// The link form in the real program, opened for the first time after a start: typed text is
// selected with the keyboard, the toolbar's link button is clicked, and the address is typed at
// once, without a click in the field. WebKitGTK must put those keys into the address field, and
// confirming must store the text linked to that address.
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';
import { openSeededNote, storeHelpers } from './support/note-fixture.ts';

const display = inject('display');
const sessionBus = inject('sessionBus');
const harness = requiredEnv('TARNWICK_TEST_HOST');

const address = 'https://example.org/first';

// Each step waits for what the test's keys or clicks should have done, reports, and hands over to
// the test. The address step is bounded, so that keys the field never got show as an empty value.
const script = pageScript(`
  ${storeHelpers}
  ${openSeededNote}
  const until = (test, ms) => new Promise((resolve) => {
    const deadline = Date.now() + ms;
    const check = () => (test() || Date.now() > deadline ? resolve() : setTimeout(check, 20));
    check();
  });
  let clicks = 0;
  document.addEventListener('mouseup', () => clicks++, true);
  report({ step: 'ready', textAt: centre(text) });
  await until(() => clicks >= 2 && text.contains(document.activeElement), 60000);
  report({ step: 'focused' });
  await until(() => text.textContent === 'linked words', 30000);
  report({ step: 'typed', shown: text.textContent });
  await until(() => String(window.getSelection()) === 'linked words', 30000);
  const frame = text.closest('.richtext_frame');
  report({ step: 'selected', selection: String(window.getSelection()),
           linkAt: centre(frame.querySelector('.richtext_tool[data-tool="link"]')) });
  // Reported as soon as the form is drawn: a person starts typing once they see it.
  const field = await waitFor('#dialogLinkForm input[name="address"]');
  report({ step: 'form open', focused: document.activeElement === field, text: document.querySelector('#dialogLinkForm input[name="text"]').value });
  await until(() => field.value === ${JSON.stringify(address)}, 15000);
  report({ step: 'address typed', value: field.value, inText: text.textContent });
  const deadline = Date.now() + 20000;
  let stored = await payloadOf('t1p');
  while (!String(stored).includes('href') && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    stored = await payloadOf('t1p');
  }
  report({ step: 'stored', stored, formOpen: document.querySelector('#dialogLinkForm') !== null });
  quit();
`);

describe('the link form in the real program', () => {
  it('takes an address typed at once when it opens for the first time, and stores the link', async () => {
    const run = startHost({ binary: harness, display, sessionBus, dataDir: makeTempDir('link-form'), script });
    try {
      const windowId = await findWindow(display, 'Tarnwick');
      const click = async (at: { x: number; y: number }) =>
        xdotool(display, 'mousemove', '--window', windowId, String(at.x), String(at.y), 'click', '1');
      const ready = await run.waitForReport((r) => r.step === 'ready', 60_000);
      const at = ready.textAt as { x: number; y: number };
      // The first click gives the window the keyboard, the second puts the caret in the text; apart,
      // so that they do not make a double click.
      for (const dx of [-40, 40]) await click({ x: at.x + dx, y: at.y });
      await run.waitForReport((r) => r.step === 'focused');
      await xdotool(display, 'type', '--delay', '30', 'linked words');
      expect((await run.waitForReport((r) => r.step === 'typed', 40_000)).shown).toBe('linked words');
      await xdotool(display, 'key', 'shift+Home');
      const selected = await run.waitForReport((r) => r.step === 'selected', 40_000);
      expect(selected.selection).toBe('linked words');
      await click(selected.linkAt as { x: number; y: number });
      const form = await run.waitForReport((r) => r.step === 'form open', 40_000);
      expect(form).toMatchObject({ focused: true, text: 'linked words' });
      await xdotool(display, 'type', '--delay', '30', address);
      const typed = await run.waitForReport((r) => r.step === 'address typed', 40_000);
      expect(typed, JSON.stringify(typed)).toMatchObject({ value: address, inText: 'linked words' });
      await xdotool(display, 'key', 'Return');
      const stored = await run.waitForReport((r) => r.step === 'stored', 40_000);
      expect(stored.formOpen).toBe(false);
      expect(String(stored.stored)).toMatch(new RegExp(`^<p><a [^>]*href="${address}"[^>]*>linked words</a>`));
      expect((await run.exited).code).toBe(0);
    } finally {
      run.kill();
      await run.exited;
    }
  }, 180_000);
});
