// Starting the interface: once the catalogue of the initial language is loaded, the root view is
// created inside the page's mount element.
import { mount } from 'svelte';
import { waitForCatalogues } from '../i18n';
import App from './App.svelte';

/**
 * Waits for the initial language's catalogue, then mounts the root view `App` into the element with id
 * "app". Rejects when the page has no such element or the language set-up has not run. Called once,
 * when the main script runs, after the language set-up.
 */
export async function startApp(): Promise<void> {
  const target = document.getElementById('app');
  if (!target) throw new Error('startApp: the page has no element with id "app"');
  await waitForCatalogues();
  mount(App, { target });
}
