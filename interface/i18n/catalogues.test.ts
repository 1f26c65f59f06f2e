// The four catalogues and the terms document: the same keys and placeholders in every language, no
// empty text, and the set-up of the program's own stores against the real catalogue modules.
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Catalogue } from './lookup';
import de from './messages/de';
import en from './messages/en';
import es from './messages/es';
import fr from './messages/fr';
import {
  contactEmailFrom,
  loadTermsDocument,
  splitAtEmail,
  type TermsDocument,
  type TermsSection,
} from './terms/document';

const catalogues: Record<string, Catalogue> = { en, de, es, fr };
const placeholderNames = ['amount', 'type', 'email', 'remain', 'tabnr'];

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{([^}]*)\}/g)].map((match) => match[1]!).sort();
}

describe('message catalogues', () => {
  const englishKeys = Object.keys(en).sort();

  it('English has 234 upper-case keys', () => {
    expect(englishKeys).toHaveLength(234);
    for (const key of englishKeys) expect(key).toMatch(/^[A-Z][A-Z_]*[A-Z]$/);
  });

  it.each(Object.entries(catalogues))('%s has exactly the English keys, each with a non-empty text', (_code, catalogue) => {
    expect(Object.keys(catalogue).sort()).toEqual(englishKeys);
    for (const [key, text] of Object.entries(catalogue)) {
      expect(typeof text, key).toBe('string');
      expect(text.trim(), key).not.toBe('');
    }
  });

  it.each(Object.entries(catalogues))('%s uses the same known placeholders as English, key by key', (_code, catalogue) => {
    for (const key of englishKeys) {
      const names = placeholders(catalogue[key]!);
      expect(names, key).toEqual(placeholders(en[key as keyof typeof en]));
      for (const name of names) expect(placeholderNames, key).toContain(name);
    }
  });

  it('keeps the spacing of texts that are joined with others', () => {
    expect(de.DEL_BOOK_START).toBe('Das Notizbuch ');
    expect(en.UNDERSTAND_END).toBe(', this Notebook and all the notes it contains, can not be restored anymore!');
  });
});

describe('terms document', () => {
  // Everything but the words: how many sections and paragraphs, and where the address is named.
  function shape(sections: TermsSection[]) {
    return sections.map((section) => section.paragraphs.map((paragraph) => placeholders(paragraph)));
  }

  it.each(['de', 'es', 'fr'])('%s has the shape of the English document and no empty text', async (code) => {
    const english = await loadTermsDocument('en');
    const translated = await loadTermsDocument(code);
    expect(translated).not.toBe(english);
    for (const part of ['terms', 'privacy'] as const) {
      expect(shape(translated[part])).toEqual(shape(english[part]));
      for (const section of translated[part]) {
        expect(section.heading.trim()).not.toBe('');
        for (const paragraph of section.paragraphs) expect(paragraph.trim()).not.toBe('');
      }
    }
  });

  it('names the contact address in both parts', async () => {
    const english: TermsDocument = await loadTermsDocument('en');
    for (const part of [english.terms, english.privacy]) {
      expect(part.some((section) => section.paragraphs.some((paragraph) => paragraph.includes('{email}')))).toBe(true);
    }
  });

  it.each([
    ['de-AT', 'de'],
    ['it', 'en'],
  ])('for %s is the document of %s', async (language, expected) => {
    expect(await loadTermsDocument(language)).toBe(await loadTermsDocument(expected));
  });
});

describe('contact address', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [undefined, 'help@tarnwick.app', false],
    ['', 'help@tarnwick.app', false],
    ['support@example.org', 'support@example.org', false],
    [' support@example.org ', 'support@example.org', false],
    ['javascript:alert(1)//@x.org', 'help@tarnwick.app', true],
    ['a@b.org?subject=x"><b', 'help@tarnwick.app', true],
    ['two@a.org,three@b.org', 'help@tarnwick.app', true],
    ['no-at-sign', 'help@tarnwick.app', true],
    [42, 'help@tarnwick.app', true],
  ])('the build setting %j gives %s', (configured, expected, warns) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(contactEmailFrom(configured)).toBe(expected);
    expect(warn).toHaveBeenCalledTimes(warns ? 1 : 0);
  });

  it('splits a paragraph around each mention of the address', () => {
    expect(splitAtEmail('Write to {email}, or to {email}.')).toEqual(['Write to ', ', or to ', '.']);
    expect(splitAtEmail('No address.')).toEqual(['No address.']);
  });
});

describe('setupI18n', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    vi.resetModules();
  });

  function stubStorage(entries: Record<string, string>) {
    const storage = new Map(Object.entries(entries));
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => void storage.set(key, String(value)),
    });
    return storage;
  }

  it.each([
    ['fr-FR', {}, 'en', 'Add your first note.'],
    ['de-AT', {}, 'de', 'Erste Notiz erstellen.'],
    ['en-US', { userLanguage: 'es' }, 'es', 'Añade tu primera nota.'],
    ['de-DE', { userLanguage: '' }, 'en', 'Add your first note.'],
    ['de-DE', { userLanguage: 'xx_YY' }, 'en', 'Add your first note.'],
    ['de-DE', { userLanguage: 'it' }, 'it', 'Add your first note.'],
  ])('system %s with storage %j starts in %s', async (system, stored, language, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('navigator', { language: system, languages: [system] });
    stubStorage(stored);
    const i18n = await import('./index');
    expect(get(i18n.stateCatalogueLoading)).toBe(false);
    i18n.setupI18n();
    expect(get(i18n.stateCatalogueLoading)).toBe(true);
    await i18n.waitForCatalogues();
    expect(get(i18n.stateCatalogueLoading)).toBe(false);
    expect(get(i18n.stateLanguage)).toBe(language);
    expect(get(i18n._)('ADD_FIRST_NOTE')).toBe(text);
  });

  it('takes the first of the language list when there is no preferred language', async () => {
    vi.stubGlobal('navigator', { language: '', languages: ['de-CH', 'en'] });
    stubStorage({});
    const i18n = await import('./index');
    i18n.setupI18n();
    await i18n.waitForCatalogues();
    expect(get(i18n.stateLanguage)).toBe('de');
  });

  it('shows CODE_MAX_LINES in German with the amount in place', async () => {
    vi.stubGlobal('navigator', { language: 'de-DE' });
    stubStorage({});
    const i18n = await import('./index');
    i18n.setupI18n();
    await i18n.waitForCatalogues();
    expect(i18n.translate('CODE_MAX_LINES', { values: { amount: 1000 } })).toBe('Maximal 1000 Zeilen Code pro Editor.');
  });

  it('waitForCatalogues refuses to wait before the set-up', async () => {
    const i18n = await import('./index');
    await expect(i18n.waitForCatalogues()).rejects.toThrow(/setupI18n/);
  });

  it('starts in the system language when the storage cannot be read', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('navigator', { language: 'de' });
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    const i18n = await import('./index');
    i18n.setupI18n();
    await i18n.waitForCatalogues();
    expect(get(i18n.stateLanguage)).toBe('de');
  });
});
