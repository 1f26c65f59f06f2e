// What the root shows for each view name. A name without an entry shows an empty area ("viewSettings",
// and the views whose components are still to come). The dashboard, the first view of every start,
// is part of the start-up script; the other views are loaded when first shown, and all of them in
// idle time once the dashboard is up, so that opening one does not wait for its code.
import type { Component } from 'svelte';
import ViewDashboard from '../settings/ViewDashboard.svelte';
import { lazyComponents } from './lazy-components';
import type { ViewName } from './state';

const views = lazyComponents<ViewName>(
  'view',
  { viewDashboard: ViewDashboard },
  {
    viewNotebook: () => import('../notebooks/ViewNotebook.svelte'),
    viewStudyList: () => import('../study/ViewStudyList.svelte'),
    viewStudy: () => import('../study/ViewStudy.svelte'),
    viewTrash: () => import('../bin/ViewTrash.svelte'),
  },
);

/** The component of view `name` if its code is loaded, else undefined (also for a name without one). */
export function loadedViewComponent(name: ViewName): Component | undefined {
  return views.loaded(name);
}

/**
 * Loads the component of view `name` once and gives it; undefined for a name without a component.
 * A failed load is logged and may be tried again by the next call.
 */
export function loadViewComponent(name: ViewName): Promise<Component | undefined> {
  return views.load(name);
}

/** Loads every view's code, one after the other, each when the page is idle. Only the first call does. */
export function preloadViewComponents(): void {
  views.preload();
}
