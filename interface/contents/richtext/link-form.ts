// The link form's rules outside the screen: the checks of its two fields and where the form and the
// highlight colours are placed. No DOM and no Svelte here.

/** Most characters of the address and of the link text. */
export const linkFieldMaxLength = 200;

/** Message keys of a failed check, by field; an empty object when both fields pass. */
export interface LinkFormErrors {
  address?: 'INVALID_URL';
  text?: 'TEXT_FIELD_EMPTY';
}

/**
 * Checks the form's fields, both at once: the address, without white space at either end, must begin
 * with "http://" or "https://"; the link text must not be empty.
 */
export function checkLinkForm(address: string, text: string): LinkFormErrors {
  const errors: LinkFormErrors = {};
  const trimmed = address.trim();
  if (!trimmed.startsWith('http://') && !trimmed.startsWith('https://')) errors.address = 'INVALID_URL';
  if (text === '') errors.text = 'TEXT_FIELD_EMPTY';
  return errors;
}

/** Where the form was opened from: the toolbar's link button, or a link in the text. */
export type LinkFormTarget = 'button_open_link_form' | 'link_tag';

export interface Point {
  left: number;
  top: number;
}

export const linkFormWidth = 260;
export const highlightDialogWidth = 240;
const windowMargin = 20;

/**
 * The link form's top-left corner in the window: 220 px left of and 40 px below the toolbar button,
 * or at a link's left edge and 20 px below its top; then moved up so that its bottom stays 20 px
 * above the window's bottom, and left so that its right edge stays 20 px inside the window.
 */
export function linkFormPosition(
  target: LinkFormTarget,
  opener: Point,
  formHeight: number,
  windowWidth: number,
  windowHeight: number,
): Point {
  let left = target === 'button_open_link_form' ? opener.left - 220 : opener.left;
  let top = target === 'button_open_link_form' ? opener.top + 40 : opener.top + 20;
  top = Math.min(top, windowHeight - windowMargin - formHeight);
  left = Math.min(left, windowWidth - windowMargin - linkFormWidth);
  return { left, top };
}

/** The highlight colours' top-left corner: 200 px left of the highlighter button, 40 px below its top. */
export function highlightDialogPosition(button: Point): Point {
  return { left: button.left - 200, top: button.top + 40 };
}

/** The five highlight colours, the background colours of notes. */
export const highlightColors = [
  { name: 'green', label: 'COLOUR_GREEN', value: 'rgba(45, 194, 10, 0.65)' },
  { name: 'yellow', label: 'COLOUR_YELLOW', value: 'rgba(241, 196, 1, 0.65)' },
  { name: 'red', label: 'COLOUR_RED', value: 'rgba(224, 62, 45, 0.65)' },
  { name: 'purple', label: 'COLOUR_PURPLE', value: 'rgba(185, 106, 217, 0.65)' },
  { name: 'blue', label: 'COLOUR_BLUE', value: 'rgba(53, 152, 219, 0.65)' },
] as const;
