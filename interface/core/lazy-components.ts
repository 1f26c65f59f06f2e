// A table of components of which some ship in the start script and the others load when first
// needed: the root view uses one for its views and one for its dialogs. Loads are shared, a failed
// load is logged and may be tried again, and every component can be loaded in idle time ahead of use.
import type { Component } from 'svelte';

export type ComponentLoader = () => Promise<{ default: Component }>;

export interface LazyComponents<Name extends string> {
  /** The component of `name` if its code is loaded, else undefined (also for a name without one). */
  loaded(name: Name): Component | undefined;
  /**
   * Loads the component of `name` once and gives it; undefined for a name without a component. A
   * failed load is logged and may be tried again by the next call.
   */
  load(name: Name): Promise<Component | undefined>;
  /** Loads every lazily loaded component, one after the other, each when the page is idle. Only the first call does. */
  preload(): void;
}

/**
 * A table over `eager` (components already in the start script) and `loaders` (the others). `kind`
 * names them in the log line of a failed load ("view", "dialog").
 */
export function lazyComponents<Name extends string>(
  kind: string,
  eager: Partial<Record<Name, Component>>,
  loaders: Partial<Record<Name, ComponentLoader>>,
): LazyComponents<Name> {
  const loaded: Partial<Record<Name, Component>> = { ...eager };
  const loading = new Map<Name, Promise<Component | undefined>>();
  let preloading = false;

  function load(name: Name): Promise<Component | undefined> {
    const ready = loaded[name];
    if (ready) return Promise.resolve(ready);
    const loader = loaders[name];
    if (!loader) return Promise.resolve(undefined);
    let pending = loading.get(name);
    if (!pending) {
      pending = loader().then(
        (module) => (loaded[name] = module.default),
        (error: unknown) => {
          console.error(`---- the ${kind} ${name} could not be loaded:`, error);
          loading.delete(name);
          return undefined;
        },
      );
      loading.set(name, pending);
    }
    return pending;
  }

  function preload(): void {
    if (preloading) return;
    preloading = true;
    const idle = (run: () => void) =>
      typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 2000 }) : setTimeout(run, 50);
    const names = Object.keys(loaders) as Name[];
    const next = () => {
      const name = names.shift();
      if (name) idle(() => void load(name).then(next));
    };
    next();
  }

  return { loaded: (name) => loaded[name], load, preload };
}
