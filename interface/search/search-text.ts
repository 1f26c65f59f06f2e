// The plain text the notebook search matches against, and the match test itself. A rich text's HTML is
// turned into the text a person would read: entities decoded, white space folded, blocks apart by blank
// lines, headings in capitals, list items with " * " or their number, link addresses in square brackets
// after the link text, lines wrapped at 80 columns. Pure: no DOM, no Svelte.
import type { HtmlToTextOptions } from 'html-to-text';

/** Column at which converted lines are wrapped. */
export const searchTextWrapColumn = 80;

const conversionOptions: HtmlToTextOptions = {
  decodeEntities: true,
  // Blank, tab, line feed, carriage return, form feed and zero-width space fold into one blank.
  whitespaceCharacters: ' \t\n\r\f\u200b',
  preserveNewlines: false,
  wordwrap: searchTextWrapColumn,
  selectors: [
    { selector: 'p', options: { leadingLineBreaks: 2, trailingLineBreaks: 2 } },
    ...(['h1', 'h2', 'h3', 'h4', 'h5', 'h6'] as const).map((selector) => ({
      selector,
      options: { uppercase: true, leadingLineBreaks: 2, trailingLineBreaks: 2 },
    })),
    { selector: 'ul', options: { itemPrefix: ' * ', leadingLineBreaks: 2, trailingLineBreaks: 2 } },
    { selector: 'ol', options: { leadingLineBreaks: 2, trailingLineBreaks: 2 } },
    {
      selector: 'a',
      options: { ignoreHref: false, hideLinkHrefIfSameAsText: false, linkBrackets: ['[', ']'] as [string, string] },
    },
  ],
};

// Compiling the options once makes each conversion several times cheaper than `convert`. The
// converter is loaded with the first search, not with the program: it is most of the search's code.
let convertCompiled: ((html: string) => string) | undefined;
let converterLoading: Promise<void> | undefined;

/** Loads the HTML converter once; every search awaits it before it converts a rich text. */
export function loadHtmlConverter(): Promise<void> {
  converterLoading ??= import('html-to-text').then(({ compile }) => {
    convertCompiled = compile(conversionOptions);
  });
  return converterLoading;
}

/** Whether `loadHtmlConverter` has finished, so that `htmlToSearchText` converts at once. */
export function isHtmlConverterLoaded(): boolean {
  return convertCompiled !== undefined;
}

/**
 * The plain text of a rich text's HTML. Anything that is not a text (a payload of another type from
 * another device) gives the empty text; so does HTML the converter cannot read (logged). Throws before
 * `loadHtmlConverter` has finished.
 */
export function htmlToSearchText(html: unknown): string {
  if (typeof html !== 'string' || html === '') return '';
  if (convertCompiled === undefined) throw new Error('htmlToSearchText: the converter is not loaded (loadHtmlConverter)');
  try {
    return convertCompiled(html);
  } catch (error) {
    console.log('---- search: rich text not readable:', error);
    return '';
  }
}

/**
 * Lower-cases with the current locale's rules, as the notebook search compares. A text that is not a
 * string gives the empty text.
 */
export function searchLowerCase(text: unknown): string {
  return typeof text === 'string' ? text.toLocaleLowerCase() : '';
}

/**
 * Whether `loweredText` (already lower-cased with `searchLowerCase`) contains `loweredTerm`: a plain
 * substring test; an empty text never matches.
 */
export function loweredTextMatches(loweredText: string, loweredTerm: string): boolean {
  return loweredText !== '' && loweredText.includes(loweredTerm);
}

/** Fewest and most characters a notebook search term may have, blanks counted as typed. */
export const notebookTermMinLength = 3;
export const notebookTermMaxLength = 19;
/** Fewest characters a note search term needs. */
export const noteTermMinLength = 3;
/** Quiet period after typing before a search runs, and after a change of the note pane before its highlights are renewed. */
export const searchQuietMs = 200;
/** What the search inputs accept. */
export const searchInputMaxLength = 40;

/** Whether the notebook search runs for `term` (3 to 19 characters as typed). */
export function isNotebookSearchTerm(term: string): boolean {
  return term.length >= notebookTermMinLength && term.length <= notebookTermMaxLength;
}

/**
 * Whether a change of the note pane renews the highlights of the open notebook search for `term`: any
 * term of 3 characters or more, also one too long to be searched.
 */
export function renewsNotebookHighlights(term: string): boolean {
  return term.length >= notebookTermMinLength;
}
