// The terms-of-service and privacy-policy document: its shape, the contact address it names, and
// loading it in a language. Each language's text is its own module, loaded when first shown.
import { fallbackLanguage } from '../languages';
import { lookupChain } from '../lookup';

/** One titled section of the document. A paragraph may name the contact address as "{email}". */
export interface TermsSection {
  heading: string;
  paragraphs: string[];
}

/** The whole document in one language; its two main titles are the catalogue's TERMS and PRIVACY. */
export interface TermsDocument {
  terms: TermsSection[];
  privacy: TermsSection[];
}

/** The address the document gives for questions and deletion requests, unless the build sets one. */
export const defaultContactEmail = 'help@tarnwick.app';

// Plain address form only: the address ends up in a mailto: link.
const addressForm = /^[^\s@<>()[\]\\,;:"]+@[^\s@<>()[\]\\,;:"]+\.[^\s@<>()[\]\\,;:"]+$/;

/**
 * The contact address: `configured` (the build setting VITE_CONTACT_EMAIL) when it is a plain e-mail
 * address, else the default; a configured value that is not an address is logged.
 */
export function contactEmailFrom(configured: unknown): string {
  if (configured === undefined || configured === '') return defaultContactEmail;
  if (typeof configured === 'string' && addressForm.test(configured.trim())) return configured.trim();
  console.warn(`---- VITE_CONTACT_EMAIL is not an e-mail address, using ${defaultContactEmail}:`, configured);
  return defaultContactEmail;
}

/** The contact address of this build. */
export const contactEmail: string = contactEmailFrom(import.meta.env.VITE_CONTACT_EMAIL);

const loaders: Record<string, () => Promise<TermsDocument>> = {
  en: () => import('./terms-en').then((module) => module.default),
  de: () => import('./terms-de').then((module) => module.default),
  es: () => import('./terms-es').then((module) => module.default),
  fr: () => import('./terms-fr').then((module) => module.default),
};

/**
 * The document in `language`, or in the first language of its lookup chain that has one (English at
 * the latest). Rejects only when no candidate could be loaded.
 */
export async function loadTermsDocument(language: string): Promise<TermsDocument> {
  let lastError: unknown = new Error(`no terms document for "${language}"`);
  for (const tag of lookupChain(language, fallbackLanguage)) {
    const loader = loaders[tag];
    if (!loader) continue;
    try {
      return await loader();
    } catch (error) {
      console.error(`---- could not load the terms document for "${tag}":`, error);
      lastError = error;
    }
  }
  throw lastError;
}

/** A paragraph split at its "{email}" placeholders: texts to show, with the address between them. */
export function splitAtEmail(paragraph: string): string[] {
  return paragraph.split('{email}');
}
