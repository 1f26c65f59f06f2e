// How a note's title looks: the background colour table, the title style read from a stored `settings`
// (which another device may have written with missing members or other types), and the style the edit
// dialog works on. Pure: no DOM.
import { defaultNoteSettings, type NoteSettings } from '../store';

/** The background colours in the order the style picker shows them. */
export const noteColors: readonly { name: string; color: string }[] = [
  { name: 'green', color: 'rgba(45, 194, 10, 0.65)' },
  { name: 'yellow', color: 'rgba(241, 196, 1, 0.65)' },
  { name: 'red', color: 'rgba(224, 62, 45, 0.65)' },
  { name: 'purple', color: 'rgba(185, 106, 217, 0.65)' },
  { name: 'blue', color: 'rgba(53, 152, 219, 0.65)' },
  { name: 'none', color: 'white' },
];

const colorByName = new Map(noteColors.map((entry) => [entry.name, entry.color]));

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The CSS background of a colour name; white for "none" and for any name not in the table. */
export function backgroundOf(colorName: unknown): string {
  return (typeof colorName === 'string' && colorByName.get(colorName)) || 'white';
}

/** What a row shows for a stored `settings`: only a value of exactly true makes bold or strike. */
export interface TitleStyle {
  bold: boolean;
  strike: boolean;
  background: string;
}

/** The title style of a note; a note without an object in `settings` shows the default style. */
export function titleStyleOf(settings: unknown): TitleStyle {
  if (!isPlainObject(settings)) return { bold: false, strike: false, background: 'white' };
  return { bold: settings.bold === true, strike: settings.strike === true, background: backgroundOf(settings.color) };
}

/** The name of a note record as shown: a text as it is, a finite number as its digits, anything else empty. */
export function noteName(note: { name?: unknown }): string {
  const name = note.name;
  if (typeof name === 'string') return name;
  if (typeof name === 'number' && Number.isFinite(name)) return String(name);
  return '';
}

/**
 * The style the edit dialog starts from and the one it compares against: a copy of the stored
 * `settings` (members it does not know are kept) and that same copy as the original; the default style
 * and an empty original when the note has no `settings` object, so that saving writes it.
 */
export function editableStyle(settings: unknown): { working: NoteSettings; original: Record<string, unknown> } {
  if (!isPlainObject(settings)) return { working: defaultNoteSettings(), original: {} };
  return { working: { ...defaultNoteSettings(), ...settings } as NoteSettings, original: { ...settings } };
}
