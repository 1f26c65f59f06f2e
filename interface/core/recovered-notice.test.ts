// The restarted-display notice: reading the flag off the address, and showing once the dashboard is up
// and no other dialog (a sign-in dialog of the start-up) is open.
import { writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import type { DialogName } from './state';
import { takeRecoveredFlag, whenDashboardFree } from './recovered-notice';

describe('takeRecoveredFlag', () => {
  it.each([
    ['tarnwick://app/index.html?recovered=1', true, '/index.html'],
    ['http://127.0.0.1:4173/?lang=de&recovered=1#top', true, '/?lang=de#top'],
    ['http://127.0.0.1:4173/?recovered=0', false, '/'],
    ['http://127.0.0.1:4173/?lang=de', false, undefined],
  ])('%s: recovered %s, address %s', (href, recovered, cleaned) => {
    expect(takeRecoveredFlag(href)).toEqual(cleaned === undefined ? { recovered } : { recovered, cleaned });
  });
});

describe('whenDashboardFree', () => {
  it('shows once, after the start-up and after the open dialog closed', async () => {
    const setUp = writable(false);
    const dialog = writable<DialogName>('dialogCloudLogin');
    const show = vi.fn(() => dialog.set('dialogInfo'));
    whenDashboardFree(setUp, dialog, show);
    setUp.set(true);
    expect(show).not.toHaveBeenCalled();
    dialog.set('false');
    expect(show).toHaveBeenCalledOnce();
    dialog.set('false');
    setUp.set(false);
    setUp.set(true);
    await Promise.resolve();
    expect(show).toHaveBeenCalledOnce();
  });

  it('shows at once when the dashboard is already free', () => {
    const show = vi.fn();
    whenDashboardFree(writable(true), writable<DialogName>('false'), show);
    expect(show).toHaveBeenCalledOnce();
  });
});
