// The dashboard's pane flag: in a window 800 px wide or narrower the dashboard shows one pane at a
// time, and `stateViewSettings` says that it is the settings pane. The dashboard resets it when it is
// left and whenever the window grows past the narrow width.
import { writable, type Readable } from 'svelte/store';

/** Window widths up to this many pixels show one dashboard pane at a time. */
export const dashboardNarrowMaxWidth = 800;

const viewSettings = writable(false);

/** In the narrow dashboard: the settings pane is shown instead of the notebook list. */
export const stateViewSettings: Readable<boolean> = { subscribe: viewSettings.subscribe };

export function setStateViewSettings(value: boolean): void {
  viewSettings.set(value === true);
}
