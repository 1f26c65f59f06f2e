// The interface languages and the choice of the first language at start. Pure: the caller reads the
// system language and the stored choice and hands them in.

/** A language of the interface with its own name, as the selector shows it. */
export interface LanguageName {
  code: string;
  name: string;
}

/** The interface languages in the order the selector lists them. */
export const languageNames: readonly LanguageName[] = [
  { code: 'en', name: 'English' },
  { code: 'de', name: 'Deutsch' },
  { code: 'fr', name: 'Français' },
  { code: 'es', name: 'Español' },
];

/** The languages the system language may select at start; the others are reached only by choosing them. */
export const supportedLocales: readonly string[] = ['en', 'de'];

/** The language every lookup falls back to. */
export const fallbackLanguage = 'en';

/**
 * The language to start with: the first two characters of the system language if they are one of
 * `supportedLocales`, else "en"; a stored choice (any text, the empty one included) replaces it.
 * `stored` is null when nothing is stored.
 */
export function initialLanguage(systemLanguage: string | undefined, stored: string | null): string {
  if (stored !== null) return stored;
  const prefix = (systemLanguage ?? '').slice(0, 2);
  return supportedLocales.includes(prefix) ? prefix : fallbackLanguage;
}

/** Whether `tag` is a well-formed BCP 47 language tag ("de", "de-CH", "zh-Hant-TW"). */
export function isValidLanguageTag(tag: string): boolean {
  try {
    return Intl.getCanonicalLocales(tag).length === 1;
  } catch {
    return false;
  }
}

/**
 * The language to make current for the starting value `language`: the value itself when it is a
 * valid tag, else the fallback. An invalid (non-empty) tag is reported on the debug log.
 */
export function usableLanguage(language: string): string {
  if (language === '') return fallbackLanguage;
  if (isValidLanguageTag(language)) return language;
  console.warn(`---- language "${language}" is not a valid language tag, using "${fallbackLanguage}"`);
  return fallbackLanguage;
}
