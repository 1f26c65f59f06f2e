// The first start in the real program: the language dialog and then the terms dialog, answered with
// real clicks and keys through xdotool, neither closed by Escape or by a narrower window, the confirm
// button inert until ticked, then the dashboard; a second start on the same data directory shows
// neither dialog. The page script reports what the page shows and where to click.
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';

const display = inject('display');
const harness = requiredEnv('TARNWICK_TEST_HOST');

// Helpers for the page scripts: wait for an element, the centre of an element, two frames drawn.
const helpers = `
  const waitFor = (selector) => new Promise((resolve) => {
    const check = () => { const element = document.querySelector(selector); element ? resolve(element) : setTimeout(check, 20); };
    check();
  });
  const centre = (element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  };
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const stored = () => ({
    languageSelected: localStorage.getItem('languageSelected'),
    accepttedTerms: localStorage.getItem('accepttedTerms'),
  });
  const dialogText = () => [...document.querySelectorAll('.first_start_dialog')].map((d) => d.innerText.replace(/\\s+/g, ' ').trim());
`;

describe('the first start in the real program', () => {
  it('asks for the language and the terms once, answered by real input, and not on the second start', async () => {
    const dataDir = makeTempDir('first-start');
    const first = startHost({
      binary: harness,
      display,
      dataDir,
      script: pageScript(`${helpers}
        const keys = [];
        window.addEventListener('keydown', (event) => keys.push(event.key), true);
        const next = await waitFor('.first_start_dialog #confirm_language_button');
        await drawn();
        report({ step: 'language', dialogs: dialogText(), views: document.querySelectorAll('.ti_view').length,
                 width: innerWidth, continueAt: centre(next) });
        // The test presses Escape and makes the window narrower.
        await new Promise((resolve) => { const check = () => (innerWidth < 1300 && keys.includes('Escape') ? resolve() : setTimeout(check, 20)); check(); });
        await drawn();
        report({ step: 'after closings', dialogs: dialogText(), width: innerWidth, continueAt: centre(document.querySelector('#confirm_language_button')) });
        const tick = await waitFor('.first_start_dialog [role="checkbox"]');
        await drawn();
        report({ step: 'terms', dialogs: dialogText(), stored: stored(), tickAt: centre(tick),
                 confirmAt: centre(document.querySelector('#confirm_language_button')) });
        await waitFor('[role="checkbox"][aria-checked="true"]');
        report({ step: 'ticked', dialogs: dialogText().length, stored: stored() });
        await waitFor('#notebooksWrapper');
        await drawn();
        report({ step: 'dashboard', dialogs: dialogText().length, loader: document.querySelectorAll('.dialog-loader').length, stored: stored() });
        quit();
      `),
    });
    try {
      const windowId = await findWindow(display, 'Tarnwick');
      const click = async (at: { x: number; y: number }) => {
        await xdotool(display, 'mousemove', '--window', windowId, String(at.x), String(at.y), 'click', '1');
      };

      const language = await first.waitForReport((r) => r.step === 'language');
      expect(language).toMatchObject({ dialogs: ['English Deutsch Français Español continue'], views: 0, width: 1300 });
      // A click gives the window the keyboard; a click beside the box must not close the dialog either.
      await click({ x: 20, y: 20 });
      await xdotool(display, 'key', 'Escape');
      await xdotool(display, 'windowsize', windowId, '1000', '750');
      const afterClosings = await first.waitForReport((r) => r.step === 'after closings');
      expect(afterClosings.dialogs).toEqual(language.dialogs);

      await click(afterClosings.continueAt as { x: number; y: number });
      const terms = await first.waitForReport((r) => r.step === 'terms');
      expect(terms).toMatchObject({
        dialogs: ['Terms of Service & Privacy Policy I have read and agree to the Terms of Service and Privacy Policy. confirm'],
        stored: { languageSelected: 'true', accepttedTerms: null },
      });

      // The unticked confirm button does nothing; the tick that follows it is seen with the dialog still up.
      await click(terms.confirmAt as { x: number; y: number });
      await click(terms.tickAt as { x: number; y: number });
      const ticked = await first.waitForReport((r) => r.step === 'ticked');
      expect(ticked).toMatchObject({ dialogs: 1, stored: { accepttedTerms: null } });
      await click(terms.confirmAt as { x: number; y: number });
      const dashboard = await first.waitForReport((r) => r.step === 'dashboard');
      expect(dashboard).toMatchObject({ dialogs: 0, loader: 0, stored: { languageSelected: 'true', accepttedTerms: 'true' } });
      expect((await first.exited).code).toBe(0);
    } finally {
      first.kill();
      await first.exited;
    }

    const second = startHost({
      binary: harness,
      display,
      dataDir,
      script: pageScript(`${helpers}
        await waitFor('#notebooksWrapper');
        await drawn();
        report({ step: 'dashboard', dialogs: dialogText().length, stored: stored() });
        quit();
      `),
    });
    const again = await second.waitForReport((r) => r.step === 'dashboard');
    expect(again).toEqual({ step: 'dashboard', dialogs: 0, stored: { languageSelected: 'true', accepttedTerms: 'true' } });
    expect((await second.exited).code).toBe(0);
  });
});
