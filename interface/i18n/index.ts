// The interface's languages: the message lookup every component uses, the current language and the
// catalogue-loading flag. The main script calls `setupI18n()` once before `startApp`, and `startApp`
// waits for `waitForCatalogues()` before it mounts the root. Each language's catalogue is its own
// module, loaded on first use (one script chunk per language in the built site), but for English, the
// fallback of every language, which is part of the start script.
//
// In a component:   import { _ } from '../i18n';   <p>{$_('ADD_FIRST_NOTE')}</p>
//                   $_('CODE_MAX_LINES', { values: { amount: 1000 } })
// Outside one:      translate('SYNC_NOTES')  (reads the current language once)
export {
  _,
  languageSelectedKey,
  readStoredText,
  setStateLanguage,
  setupI18n,
  stateCatalogueLoading,
  stateLanguage,
  storeText,
  translate,
  userLanguageKey,
  waitForCatalogues,
  type MessageKey,
} from './current-language';
export { fallbackLanguage, languageNames, supportedLocales, type LanguageName } from './languages';
export type { MessageValues } from './format';
export type { Catalogue } from './lookup';
export type { FormatOptions, Formatter } from './message-store';
export { default as LanguageSelector } from './LanguageSelector.svelte';
export { default as DialogChoseLanguage } from './DialogChoseLanguage.svelte';
export { default as SelectionRing } from './SelectionRing.svelte';
export {
  contactEmail,
  defaultContactEmail,
  loadTermsDocument,
  splitAtEmail,
  type TermsDocument,
  type TermsSection,
} from './terms/document';
