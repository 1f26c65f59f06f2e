// Starting the interface: creates the root view inside the page's mount element.

import { mount } from 'svelte';
import App from './App.svelte';

/**
 * Mounts the root view `App` into the element with id "app". Throws when the page has no such
 * element. Called once, when the main script runs.
 */
export function startApp(): void {
  const target = document.getElementById('app');
  if (!target) throw new Error('startApp: the page has no element with id "app"');
  mount(App, { target });
}
