// The settings pane in the real program: with every section open and the pane scrolled to its end,
// the last row ends inside the pane's visible box, at the window's starting size and after the
// window is resized to a narrow and a low one (WebKitGTK lays out the pane's heights itself).
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';
import { storeHelpers } from './support/store-helpers.mjs';

const display = inject('display');
const harness = requiredEnv('TARNWICK_TEST_HOST');

// After each change of the window's size (and once at the start) the page opens whatever section is
// closed, scrolls the pane to its end and reports how far the last row reaches past the visible box.
const script = pageScript(`
  if (localStorage.getItem('accepttedTerms') !== 'true') {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    location.reload();
    return;
  }
  ${storeHelpers}
  const until = (test) => new Promise((resolve) => {
    const check = () => (test() ? resolve() : setTimeout(check, 20));
    check();
  });
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const ids = ['infoSection', 'languagesSection', 'recycleBinSection'];
  const area = await waitFor('#settings .settings_scroll');
  await waitFor('#settings #recycleBinSection');
  const measure = async () => {
    // A narrow window shows one pane at a time: the settings button brings the settings forward.
    const forward = document.querySelector('.settings_button');
    if (window.innerWidth <= 800 && forward) {
      forward.click();
      await waitFor('.home_button');
    }
    for (const id of ids) {
      const section = document.getElementById(id);
      if (!section.querySelector('.section_content')) section.querySelector('.section_title_row').click();
    }
    await until(() => ids.every((id) => document.querySelector('#' + id + ' .section_content')));
    await drawn();
    area.scrollTop = area.scrollHeight;
    await drawn();
    const rows = [...area.querySelectorAll('#recycleBinSection .section_content *')].filter((row) => row.getClientRects().length > 0);
    const bottom = Math.max(...rows.map((row) => row.getBoundingClientRect().bottom));
    const box = area.getBoundingClientRect();
    return { width: window.innerWidth, height: window.innerHeight, scrolledToEnd: area.scrollTop + area.clientHeight >= area.scrollHeight - 1,
             cut: Math.round(bottom - Math.min(box.bottom, window.innerHeight)), areaBottom: Math.round(box.bottom), rowsBottom: Math.round(bottom) };
  };
  let size = '';
  for (let round = 0; round < 3; round++) {
    await until(() => window.innerWidth + 'x' + window.innerHeight !== size);
    size = window.innerWidth + 'x' + window.innerHeight;
    report({ step: 'measured', round, ...(await measure()) });
  }
  quit();
`);

describe('the settings pane in the real program', () => {
  it('scrolls its last row fully into view with every section open, at the starting size and two smaller ones', async () => {
    const run = startHost({ binary: harness, display, dataDir: makeTempDir('settings-pane'), script });
    try {
      const windowId = await findWindow(display, 'Tarnwick');
      const sizes: [string, string][] = [['700', '420'], ['1000', '360']];
      for (let round = 0; round < 3; round++) {
        const measured = await run.waitForReport((r) => r.step === 'measured' && r.round === round, 60_000);
        expect(measured, JSON.stringify(measured)).toMatchObject({ scrolledToEnd: true });
        expect(measured.cut as number, JSON.stringify(measured)).toBeLessThanOrEqual(0);
        if (round === 0) expect(measured).toMatchObject({ width: 1300, height: 750 });
        const next = sizes[round];
        if (next) await xdotool(display, 'windowsize', windowId, ...next);
      }
      expect((await run.exited).code).toBe(0);
    } finally {
      run.kill();
      await run.exited;
    }
  }, 150_000);
});
