// A code block drawn without an editor: the gutter with its line numbers and the empty fold column, the
// lines in the editor's font, the first line marked as the current one and the placeholder for an empty
// text, laid out as the editor lays them out (./code-static.css), so that the editor can take its place
// without anything moving. The note pane shows this first and builds the editor on the first press,
// focus or idle moment (../lazy-editors.ts). Needs a DOM.
import { codePlaceholder } from './code-extensions';

// Characters the editor shows as marks of its own: a text holding one is left to the editor.
const markedCharacters = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u00ad\u061c\u200b\u200e\u200f\u2028\u2029\u202d\u202e\u2066\u2067\u2069\ufeff\ufff9-\ufffc]/;

/** Whether `text` can be drawn statically (it holds no character the editor draws as a mark). */
export function canDrawStatically(text: string): boolean {
  return !markedCharacters.test(text.replace(/\r/g, ''));
}

// The editor's widest line number is 9, 99, 999… whatever the count, so the gutter only widens by digit.
function widestNumber(lines: number): string {
  let widest = 9;
  while (widest < lines) widest = widest * 10 + 9;
  return String(widest);
}

function column(className: string, spacer: string | HTMLElement, cells: number, cellText: (line: number) => string): HTMLElement {
  const own = document.createElement('div');
  own.className = `code_static_column ${className}`;
  const space = document.createElement('div');
  space.className = 'code_static_cell code_static_spacer';
  space.append(spacer);
  own.append(space);
  for (let line = 1; line <= cells; line++) {
    const cell = document.createElement('div');
    cell.className = line === 1 ? 'code_static_cell code_static_current' : 'code_static_cell';
    cell.textContent = cellText(line);
    own.append(cell);
  }
  return own;
}

/**
 * Replaces the children of `into` with the static drawing of `text` (lines split as the editor splits
 * them). Check `canDrawStatically` first.
 */
export function renderStaticCode(text: string, into: HTMLElement): void {
  const lines = text.split(/\r\n?|\n/);
  const gutters = document.createElement('div');
  gutters.className = 'code_static_gutters';
  gutters.setAttribute('aria-hidden', 'true');
  const foldMark = document.createElement('span');
  foldMark.textContent = '›';
  gutters.append(
    column('code_static_numbers', widestNumber(lines.length), lines.length, String),
    column('code_static_folds', foldMark, lines.length, () => ''),
  );
  const content = document.createElement('div');
  content.className = 'code_static_content';
  lines.forEach((line, index) => {
    const row = document.createElement('div');
    row.className = index === 0 ? 'code_static_line code_static_current' : 'code_static_line';
    if (text === '') {
      const placeholder = document.createElement('span');
      placeholder.className = 'code_static_placeholder';
      placeholder.textContent = codePlaceholder;
      row.append(placeholder);
    } else {
      row.textContent = line;
    }
    content.append(row);
  });
  into.replaceChildren(gutters, content);
}
