// Marking a term in an area of the page with the CSS Custom Highlight API: every occurrence inside a
// single text node becomes one range of the page's one highlight "search-results" (drawn by the rule
// in search.css). Nothing in the document changes, so editors and observers of the area are not
// disturbed. Without the API the person is told so once per pass.
import './search.css';

/** Name of the page's search highlight. */
export const searchHighlightName = 'search-results';
/** Shown when the web view has no CSS Custom Highlight API. */
export const highlightUnsupportedMessage = 'CSS Custom Highlight API not supported.';

/** Highlights a term inside one area of the page; `counterMatches` counts the ranges of the last pass. */
export interface Highlighter {
  /** Marks every occurrence of `term` (blanks at both ends removed, case-insensitive) in the area. */
  setHighlight(term: string): void;
  /** Removes all highlights of the page. */
  clearHighlight(): void;
  /** Occurrences found by the last pass. */
  readonly counterMatches: number;
}

function highlightsOfPage(): HighlightRegistry | undefined {
  return typeof CSS !== 'undefined' && 'highlights' in CSS && typeof Highlight === 'function' ? CSS.highlights : undefined;
}

function textNodesIn(area: Element | null): Text[] {
  if (!area) return [];
  const nodes: Text[] = [];
  const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

/**
 * The text lower-cased together with, for each of its positions, the offset in the original text.
 * Lower-casing may lengthen a character ("İ" gives two), so offsets are mapped back only when needed.
 */
function lowerWithOffsets(text: string): { lowered: string; offsets: number[] | undefined } {
  const lowered = text.toLowerCase();
  if (lowered.length === text.length) return { lowered, offsets: undefined };
  let mapped = '';
  const offsets: number[] = [];
  for (let index = 0; index < text.length; ) {
    const char = String.fromCodePoint(text.codePointAt(index)!);
    const lower = char.toLowerCase();
    for (let unit = 0; unit < lower.length; unit++) offsets.push(index);
    mapped += lower;
    index += char.length;
  }
  offsets.push(text.length);
  return { lowered: mapped, offsets };
}

/**
 * The starts of the non-overlapping occurrences of `term` in `text`, left to right; after an
 * occurrence the search goes on behind its end. `term` must not be empty.
 */
export function occurrencesOf(text: string, term: string): number[] {
  const starts: number[] = [];
  for (let at = text.indexOf(term); at !== -1; at = text.indexOf(term, at + term.length)) starts.push(at);
  return starts;
}

/**
 * A highlighter of the element with id `areaId`, looked up at each pass (the area may be rebuilt).
 * A missing area has no text: the pass only removes the page's highlights.
 */
export function highligthAPI(areaId: string): Highlighter {
  let counterMatches = 0;
  let ranges: Range[] = [];

  return {
    setHighlight(term: string): void {
      counterMatches = 0;
      ranges = [];
      const nodes = textNodesIn(document.getElementById(areaId));
      const highlights = highlightsOfPage();
      if (!highlights) {
        window.alert(highlightUnsupportedMessage);
        return;
      }
      highlights.clear();
      const wanted = term.trim().toLowerCase();
      if (wanted === '') return;
      for (const node of nodes) {
        const { lowered, offsets } = lowerWithOffsets(node.data);
        for (const start of occurrencesOf(lowered, wanted)) {
          const range = document.createRange();
          range.setStart(node, offsets ? offsets[start]! : start);
          range.setEnd(node, offsets ? offsets[start + wanted.length]! : start + wanted.length);
          ranges.push(range);
        }
      }
      counterMatches = ranges.length;
      if (ranges.length > 0) highlights.set(searchHighlightName, new Highlight(...ranges));
    },
    clearHighlight(): void {
      highlightsOfPage()?.clear();
    },
    get counterMatches() {
      return counterMatches;
    },
  };
}
