// The current language, the loaded catalogues and the catalogue-loading flag, as Svelte stores.
// `createMessageStore` builds one such set around a table of on-demand loaders; the program makes one
// (index.ts), tests make their own with loaders they control. Everything runs on the page's one
// script thread; a later language choice supersedes an earlier one that is still loading.
import { derived, get, writable, type Readable } from 'svelte/store';
import { formatMessage, type MessageValues } from './format';
import { lookupChain, resolveMessage, type Catalogue } from './lookup';

/** Options of one lookup. */
export interface FormatOptions {
  values?: MessageValues;
}

/** Looks up `key` in the current language and fills in the placeholders. */
export type Formatter = (key: string, options?: FormatOptions) => string;

/** Loads one language's catalogue; called at most once at a time per language. */
export type CatalogueLoader = () => Promise<Catalogue>;

export interface MessageStoreOptions {
  loaders: Readonly<Record<string, CatalogueLoader>>;
  fallback: string;
  /** How long a switch between languages may load before the loading flag is raised. */
  switchDelayMs?: number;
}

export interface MessageStore {
  /** The current language, null until the first one is made current. */
  language: Readable<string | null>;
  /** True while a catalogue the requested language needs is loading (see `setLanguage`). */
  loading: Readable<boolean>;
  /** The lookup for the current language; a new function whenever the language changes. */
  format: Readable<Formatter>;
  /** The lookup for the current language, read once. */
  translate: Formatter;
  /**
   * Loads the catalogues of `code` and of its lookup chain that are not loaded yet, then makes `code`
   * current; with nothing to load it is current at once. The loading flag is raised at once when no
   * language is current yet and after the switch delay otherwise. Resolves with true once `code` is
   * current, and with false when a later call superseded this one or a catalogue failed to load
   * while switching (the language then stays as it was). A failure on the very first load still makes
   * `code` current, so the interface starts with whatever catalogues did load. Never rejects.
   */
  setLanguage(code: string): Promise<boolean>;
}

export function createMessageStore(options: MessageStoreOptions): MessageStore {
  const { loaders, fallback, switchDelayMs = 200 } = options;
  const catalogues = new Map<string, Catalogue>();
  const inFlight = new Map<string, Promise<void>>();
  const language = writable<string | null>(null);
  const loading = writable(false);
  let latestRequest = 0;
  let flagTimer: ReturnType<typeof setTimeout> | undefined;

  function load(code: string): Promise<void> {
    let pending = inFlight.get(code);
    if (!pending) {
      const loader = loaders[code]!;
      pending = Promise.resolve()
        .then(loader)
        .then((catalogue) => {
          if (catalogue === null || typeof catalogue !== 'object') {
            throw new Error(`the catalogue of "${code}" is not a key-to-text map`);
          }
          catalogues.set(code, catalogue);
        })
        .finally(() => inFlight.delete(code));
      inFlight.set(code, pending);
    }
    return pending;
  }

  function stopFlagTimer(): void {
    clearTimeout(flagTimer);
    flagTimer = undefined;
  }

  async function setLanguage(code: string): Promise<boolean> {
    const request = ++latestRequest;
    stopFlagTimer();
    const missing = lookupChain(code, fallback).filter((tag) => Object.hasOwn(loaders, tag) && !catalogues.has(tag));
    if (missing.length === 0) {
      loading.set(false);
      language.set(code);
      return true;
    }
    const isFirstLoad = get(language) === null;
    if (isFirstLoad) {
      loading.set(true);
    } else {
      flagTimer = setTimeout(() => {
        if (request === latestRequest) loading.set(true);
      }, switchDelayMs);
    }
    const results = await Promise.allSettled(missing.map(load));
    if (request !== latestRequest) return false;
    stopFlagTimer();
    loading.set(false);
    const failures = results.filter((result) => result.status === 'rejected');
    if (failures.length > 0) {
      console.error(`---- could not load the catalogue for "${code}":`, ...failures.map((failure) => failure.reason));
      if (!isFirstLoad) return false;
    }
    language.set(code);
    return true;
  }

  function lookup(code: string | null, key: string, options?: FormatOptions): string {
    const text = resolveMessage(catalogues, code ?? fallback, fallback, key);
    if (text === undefined) {
      console.warn(`---- missing message "${key}" for language "${code ?? fallback}"`);
      return key;
    }
    return formatMessage(text, options?.values);
  }

  return {
    language: { subscribe: language.subscribe },
    loading: { subscribe: loading.subscribe },
    format: derived(language, (code): Formatter => (key, options) => lookup(code, key, options)),
    translate: (key, options) => lookup(get(language), key, options),
    setLanguage,
  };
}
