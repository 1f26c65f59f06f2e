// The language stores: the lookup chain with its fallback and missing-key warning, loading on demand,
// the loading flag's timing, failed loads and overlapping switches. Loaders here are plain catalogues
// behind timers the test controls.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Catalogue } from './lookup';
import { lookupChain } from './lookup';
import { createMessageStore, type CatalogueLoader } from './message-store';

const catalogues: Record<string, Catalogue> = {
  en: { HELLO: 'Hello', ONLY_EN: 'only English', COUNT: '{amount} items' },
  de: { HELLO: 'Hallo', COUNT: '{amount} Einträge', ONLY_DE: 'nur Deutsch' },
  'de-CH': { HELLO: 'Grüezi' },
  fr: { HELLO: 'Bonjour' },
};

/** Loaders that answer after `delayMs` (or fail, for the codes in `failing`), counting their calls. */
function timedLoaders(delayMs: number, failing: string[] = []) {
  const calls: string[] = [];
  const loaders: Record<string, CatalogueLoader> = {};
  for (const [code, catalogue] of Object.entries(catalogues)) {
    loaders[code] = () => {
      calls.push(code);
      return new Promise((resolve, reject) =>
        setTimeout(() => (failing.includes(code) ? reject(new Error(`${code} is gone`)) : resolve(catalogue)), delayMs),
      );
    };
  }
  return { loaders, calls };
}

/** Records every value a store takes, with the fake time it took it at. */
function recordFlag(store: ReturnType<typeof createMessageStore>) {
  const changes: [number, boolean][] = [];
  store.loading.subscribe((value) => changes.push([Date.now(), value]));
  return changes;
}

describe('lookupChain', () => {
  it.each([
    ['de', ['de', 'en']],
    ['de-CH', ['de-CH', 'de', 'en']],
    ['zh-Hant-TW', ['zh-Hant-TW', 'zh-Hant', 'zh', 'en']],
    ['en', ['en']],
    ['en-GB', ['en-GB', 'en']],
  ])('%s looks in %j', (language, chain) => {
    expect(lookupChain(language, 'en')).toEqual(chain);
  });
});

describe('lookup', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  async function storeIn(language: string) {
    const store = createMessageStore({ loaders: timedLoaders(0).loaders, fallback: 'en' });
    vi.useFakeTimers();
    const applied = store.setLanguage(language);
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    expect(await applied).toBe(true);
    return store;
  }

  it.each([
    ['de-CH', 'HELLO', 'Grüezi'],
    ['de-CH', 'ONLY_DE', 'nur Deutsch'],
    ['de-CH', 'ONLY_EN', 'only English'],
    ['de', 'ONLY_EN', 'only English'], // missing in German, present in English
    ['fr', 'COUNT', '{amount} items'],
    ['it', 'HELLO', 'Hello'], // a language without a catalogue shows English
  ])('in %s, %s reads %j', async (language, key, text) => {
    const store = await storeIn(language);
    expect(get(store.format)(key)).toBe(text);
    expect(warn).not.toHaveBeenCalled();
  });

  it('fills placeholders of the resolved text', async () => {
    const store = await storeIn('de');
    expect(get(store.format)('COUNT', { values: { amount: 1000 } })).toBe('1000 Einträge');
    expect(store.translate('COUNT', { values: { amount: 2 } })).toBe('2 Einträge');
  });

  it.each(['NOT_THERE', 'constructor', 'toString', '__proto__'])(
    'shows the key %s itself when no catalogue has it, with a warning naming it',
    async (key) => {
      const store = await storeIn('de-CH');
      expect(get(store.format)(key)).toBe(key);
      expect(warn).toHaveBeenCalledOnce();
      expect(String(warn.mock.calls[0]![0])).toContain(key);
    },
  );

  it('gives a new lookup function when the language changes, so subscribers redraw', async () => {
    const store = await storeIn('de');
    const seen: string[] = [];
    store.format.subscribe((format) => seen.push(format('HELLO')));
    vi.useFakeTimers();
    const applied = store.setLanguage('fr');
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    await applied;
    expect(seen).toEqual(['Hallo', 'Bonjour']);
  });
});

describe('loading', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('raises the flag at once for the first language and clears it when its catalogues are in', async () => {
    const { loaders, calls } = timedLoaders(50);
    const store = createMessageStore({ loaders, fallback: 'en' });
    const changes = recordFlag(store);
    const applied = store.setLanguage('de-CH');
    expect(get(store.loading)).toBe(true);
    expect(get(store.language)).toBeNull();
    await vi.advanceTimersByTimeAsync(50);
    expect(await applied).toBe(true);
    expect(get(store.language)).toBe('de-CH');
    expect(changes).toEqual([[0, false], [0, true], [50, false]]);
    expect(calls.sort()).toEqual(['de', 'de-CH', 'en']);
  });

  it.each([
    ['a switch that loads for 500 ms raises the flag at 200 ms', 500, [[0, false], [200, true], [500, false]]],
    ['a switch that loads for 150 ms never raises it', 150, [[0, false]]],
    ['a switch that loads for exactly 200 ms raises it for no longer than the load', 200, [[0, false], [200, true], [200, false]]],
  ])('%s', async (_case, delayMs, expected) => {
    const store = createMessageStore({ loaders: timedLoaders(delayMs).loaders, fallback: 'en' });
    const first = store.setLanguage('en');
    await vi.runAllTimersAsync();
    await first;
    vi.setSystemTime(0);
    const changes = recordFlag(store);
    const applied = store.setLanguage('de');
    expect(get(store.language)).toBe('en'); // stays until German is in
    await vi.advanceTimersByTimeAsync(1000);
    expect(await applied).toBe(true);
    expect(get(store.language)).toBe('de');
    expect(changes).toEqual(expected);
  });

  it('switches at once, without loading again, to a language whose catalogues are loaded', async () => {
    const { loaders, calls } = timedLoaders(10);
    const store = createMessageStore({ loaders, fallback: 'en' });
    const first = store.setLanguage('de');
    await vi.runAllTimersAsync();
    await first;
    void store.setLanguage('en');
    expect(get(store.language)).toBe('en');
    void store.setLanguage('de');
    expect(get(store.language)).toBe('de');
    expect(calls.sort()).toEqual(['de', 'en']);
  });

  it('lets the later of two overlapping switches win and loads each catalogue once', async () => {
    const { loaders, calls } = timedLoaders(300);
    const store = createMessageStore({ loaders, fallback: 'en' });
    const first = store.setLanguage('en');
    await vi.runAllTimersAsync();
    await first;
    const toGerman = store.setLanguage('de');
    await vi.advanceTimersByTimeAsync(100);
    const toSwiss = store.setLanguage('de-CH'); // needs German too: shares the load already running
    await vi.advanceTimersByTimeAsync(250);
    expect(get(store.loading)).toBe(true); // 200 ms after the second request
    expect(await toGerman).toBe(false);
    expect(get(store.language)).toBe('en');
    await vi.advanceTimersByTimeAsync(100);
    expect(await toSwiss).toBe(true);
    expect(get(store.language)).toBe('de-CH');
    expect(get(store.loading)).toBe(false);
    expect(calls.sort()).toEqual(['de', 'de-CH', 'en']);
  });

  it('a slow earlier switch does not override a later one that needed no loading', async () => {
    const store = createMessageStore({ loaders: timedLoaders(300).loaders, fallback: 'en' });
    const first = store.setLanguage('en');
    await vi.runAllTimersAsync();
    await first;
    const toFrench = store.setLanguage('fr');
    await vi.advanceTimersByTimeAsync(250);
    expect(get(store.loading)).toBe(true);
    expect(await store.setLanguage('en')).toBe(true);
    expect(get(store.loading)).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(await toFrench).toBe(false);
    expect(get(store.language)).toBe('en');
    expect(get(store.loading)).toBe(false);
  });

  it('a failed switch keeps the language, clears the flag, logs, and may be tried again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let failing = true;
    const store = createMessageStore({
      fallback: 'en',
      loaders: {
        en: async () => catalogues.en!,
        fr: () =>
          new Promise((resolve, reject) =>
            setTimeout(() => (failing ? reject(new Error('network down')) : resolve(catalogues.fr!)), 400),
          ),
      },
    });
    await store.setLanguage('en');
    const applied = store.setLanguage('fr');
    await vi.advanceTimersByTimeAsync(300);
    expect(get(store.loading)).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(await applied).toBe(false);
    expect(get(store.language)).toBe('en');
    expect(get(store.loading)).toBe(false);
    expect(String(error.mock.calls[0]?.[0])).toContain('fr');
    failing = false;
    const retried = store.setLanguage('fr');
    await vi.advanceTimersByTimeAsync(400);
    expect(await retried).toBe(true);
    expect(get(store.format)('HELLO')).toBe('Bonjour');
  });

  it('a failed first load still makes the language current, reading whatever did load', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = createMessageStore({ loaders: timedLoaders(20, ['de']).loaders, fallback: 'en' });
    const applied = store.setLanguage('de');
    await vi.advanceTimersByTimeAsync(20);
    expect(await applied).toBe(true);
    expect(get(store.language)).toBe('de');
    expect(get(store.loading)).toBe(false);
    expect(get(store.format)('HELLO')).toBe('Hello');
  });

  it('refuses a loader answer that is not a catalogue', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = createMessageStore({
      fallback: 'en',
      loaders: { en: async () => catalogues.en!, de: async () => null as unknown as Catalogue },
    });
    await store.setLanguage('en');
    expect(await store.setLanguage('de')).toBe(false);
    expect(get(store.language)).toBe('en');
    expect(String(error.mock.calls[0]?.slice(1))).toContain('not a key-to-text map');
  });
});
