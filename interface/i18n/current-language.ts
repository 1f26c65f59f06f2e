// The program's one set of language stores: the catalogue loaders of the four languages, the current
// language, the loading flag, the lookup, and the set-up at start. Components of this folder import
// from here; everything else imports from index.ts.
import type { Readable } from 'svelte/store';
import { fallbackLanguage, initialLanguage, usableLanguage } from './languages';
import type { Catalogue } from './lookup';
import { createMessageStore, type Formatter } from './message-store';
// English is the fallback every language falls back to, so it is always needed: it ships in the
// start script, which spares the start a second script request before the first view can mount.
import english from './messages/en';

/** A key of the message catalogue. Lookups take any text, so that keys built at run time pass too. */
export type MessageKey = keyof typeof english;

/** Key-value storage key of the language the user chose in a selector. */
export const userLanguageKey = 'userLanguage';
/** Key-value storage key set once the first-start language dialog was confirmed. */
export const languageSelectedKey = 'languageSelected';

const store = createMessageStore({
  fallback: fallbackLanguage,
  loaders: {
    en: () => Promise.resolve(english),
    de: () => import('./messages/de').then((module): Catalogue => module.default),
    es: () => import('./messages/es').then((module): Catalogue => module.default),
    fr: () => import('./messages/fr').then((module): Catalogue => module.default),
  },
});

/** The lookup of the current language: `$_('KEY')` or `$_('KEY', { values: { amount: 3 } })`. */
export const _: Readable<Formatter> = store.format;

/** The lookup of the current language, read once (for code outside components). */
export const translate: Formatter = store.translate;

/** The current language code; null only before `setupI18n` has made the first one current. */
export const stateLanguage: Readable<string | null> = store.language;

/**
 * True while a catalogue needed by the requested language loads: from the start until the initial
 * language is ready, and during a switch once it has taken longer than 200 ms.
 */
export const stateCatalogueLoading: Readable<boolean> = store.loading;

/**
 * Makes `code` the current language, loading its catalogues first if needed. Resolves with true once
 * it is current, with false when a later choice came first or its catalogue failed to load (the
 * language then stays as it was; the failure is logged). Never rejects. Does not store the choice.
 */
export function setStateLanguage(code: string): Promise<boolean> {
  return store.setLanguage(code);
}

let initialLoad: Promise<void> | undefined;

/**
 * Chooses the initial language (the system language if it is "en" or "de", else "en"; a stored
 * "userLanguage" replaces it) and starts loading its catalogues. Call once, before `startApp`; later
 * calls do nothing.
 */
export function setupI18n(): void {
  if (initialLoad) return;
  stateLanguage.subscribe((code) => {
    if (code !== null && typeof document !== 'undefined') document.documentElement.lang = code;
  });
  const system = typeof navigator === 'undefined' ? undefined : navigator.language || navigator.languages?.[0];
  const language = usableLanguage(initialLanguage(system, readStoredText(userLanguageKey)));
  initialLoad = store.setLanguage(language).then(() => undefined);
}

/**
 * Completes once the initial language is current, its catalogues loaded (or, if loading failed, once
 * that was logged: the texts then come from whatever catalogue did load, or are the keys). Rejects when
 * `setupI18n` has not run.
 */
export function waitForCatalogues(): Promise<void> {
  return initialLoad ?? Promise.reject(new Error('waitForCatalogues: setupI18n() has not run'));
}

/** The text stored under `key`, or null when nothing is stored or the storage cannot be read. */
export function readStoredText(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch (error) {
    console.warn(`---- could not read "${key}" from the storage:`, error);
    return null;
  }
}

/** Stores `value` under `key`; a storage that refuses is logged, never thrown at the caller. */
export function storeText(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    console.error(`---- could not store "${key}":`, error);
  }
}
