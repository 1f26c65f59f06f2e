// The view and dialog holders in Node, with an EventTarget standing in for the window: the rules that
// are easiest to get subtly wrong (the width limit of the pane flag, refused names, which closing
// listeners an opening leaves behind). The closings as a person meets them are in the Chromium suite.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Win = EventTarget & { innerWidth: number };
let win: Win;

async function load() {
  return import('./state');
}

function press(key: string) {
  const event = Object.assign(new Event('keydown', { cancelable: true }), { key });
  win.dispatchEvent(event);
  return event;
}

function resizeTo(width: number) {
  win.innerWidth = width;
  win.dispatchEvent(new Event('resize'));
}

beforeEach(() => {
  vi.resetModules();
  win = Object.assign(new EventTarget(), { innerWidth: 1300 });
  vi.stubGlobal('window', win);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('setStatePositionIsRight', () => {
  it.each([
    [true, 900, true],
    [true, 901, false],
    [false, 700, false],
  ])('asked for %s in a window %i px wide: %s', async (value, width, expected) => {
    const { setStatePositionIsRight, statePositionIsRight } = await load();
    win.innerWidth = width;
    setStatePositionIsRight(!expected);
    setStatePositionIsRight(value);
    expect(get(statePositionIsRight)).toBe(expected);
  });
});

describe('names', () => {
  it('keeps the view on an unknown name and accepts "viewSettings"', async () => {
    const { setStateView, stateView } = await load();
    setStateView('viewNotebook');
    setStateView('viewNowhere');
    expect(get(stateView)).toBe('viewNotebook');
    expect(console.log).toHaveBeenCalledWith('this view does not exist !!!!', 'viewNowhere');
    setStateView('viewSettings');
    expect(get(stateView)).toBe('viewSettings');
  });

  it('closes the open dialog on an unknown name, leaving its closing listeners in place', async () => {
    const { setStateDialog, stateDialog, stateDialogData } = await load();
    setStateDialog('dialogInfo', { text: 'a' });
    setStateDialog('dialogNowhere', { text: 'b' });
    expect([get(stateDialog), get(stateDialogData)]).toEqual(['false', {}]);
    // The width listener registered by the first opening still runs, and changes nothing.
    resizeTo(800);
    expect(console.log).toHaveBeenCalledWith('close dialog');
    expect(get(stateDialog)).toBe('false');
  });
});

describe('closings', () => {
  it('an opening with closings off keeps the listeners an earlier opening registered', async () => {
    const { setStateDialog, stateDialog } = await load();
    setStateDialog('dialogInfo', {});
    setStateDialog('dialogChooseLanguage', {}, false, false);
    expect(press('Escape').defaultPrevented).toBe(true);
    expect(get(stateDialog)).toBe('false');
  });

  it('after a width change closed a dialog, Escape does nothing and the data stays', async () => {
    const { setStateDialog, stateDialog, stateDialogData } = await load();
    setStateDialog('dialogInfo', { text: 'kept' });
    resizeTo(1299);
    expect([get(stateDialog), get(stateDialogData)]).toEqual(['false', { text: 'kept' }]);
    expect(press('Escape').defaultPrevented).toBe(false);
    // Closing removes both listeners: a later width change or Escape reaches nothing.
    setStateDialog('false');
    setStateDialog('dialogConfirmTerms', {}, false, false);
    resizeTo(1000);
    expect(press('Escape').defaultPrevented).toBe(false);
    expect(get(stateDialog)).toBe('dialogConfirmTerms');
  });
});
