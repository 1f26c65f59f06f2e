// What the root shows for each view name. A name without an entry shows an empty area ("viewSettings",
// and the views whose components are still to come). The dashboard, the first view of every start,
// is part of the start-up script; the other views are loaded when first shown, and all of them in
// idle time once the dashboard is up, so that opening one does not wait for its code.
import type { Component } from 'svelte';
import ViewDashboard from '../settings/ViewDashboard.svelte';
import type { ViewName } from './state';

type ViewLoader = () => Promise<{ default: Component }>;

const viewLoaders: Partial<Record<ViewName, ViewLoader>> = {
  viewNotebook: () => import('../notebooks/ViewNotebook.svelte'),
  viewStudyList: () => import('../study/ViewStudyList.svelte'),
  viewStudy: () => import('../study/ViewStudy.svelte'),
  viewTrash: () => import('../bin/ViewTrash.svelte'),
};

const loaded: Partial<Record<ViewName, Component>> = { viewDashboard: ViewDashboard };
const loading = new Map<ViewName, Promise<Component | undefined>>();

/** The component of view `name` if its code is loaded, else undefined (also for a name without one). */
export function loadedViewComponent(name: ViewName): Component | undefined {
  return loaded[name];
}

/**
 * Loads the component of view `name` once and gives it; undefined for a name without a component.
 * A failed load is logged and may be tried again by the next call.
 */
export function loadViewComponent(name: ViewName): Promise<Component | undefined> {
  const ready = loaded[name];
  if (ready) return Promise.resolve(ready);
  const loader = viewLoaders[name];
  if (!loader) return Promise.resolve(undefined);
  let pending = loading.get(name);
  if (!pending) {
    pending = loader().then(
      (module) => (loaded[name] = module.default),
      (error: unknown) => {
        console.error(`---- the view ${name} could not be loaded:`, error);
        loading.delete(name);
        return undefined;
      },
    );
    loading.set(name, pending);
  }
  return pending;
}

let preloading = false;

/** Loads every view's code, one after the other, each when the page is idle. Only the first call does. */
export function preloadViewComponents(): void {
  if (preloading) return;
  preloading = true;
  const idle = (run: () => void) =>
    typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 2000 }) : setTimeout(run, 50);
  const names = Object.keys(viewLoaders) as ViewName[];
  const next = () => {
    const name = names.shift();
    if (name) idle(() => void loadViewComponent(name).then(next));
  };
  next();
}
