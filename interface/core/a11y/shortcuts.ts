// The program's keyboard shortcuts: one table of keys, the tooltips that show them in the current
// language, and one window listener that runs the handler a mounted view registered for a key. No
// shortcut fires while a dialog is open or while a field or an editor has the focus, except those
// marked `inEditors` (the note search, which has always worked from inside a note's editors).
import { get } from 'svelte/store';
import { stateDialog } from '../state';

/** The actions that have a shortcut. */
export type ShortcutId = 'newNote' | 'newSubNote' | 'rename' | 'moveToBin' | 'noteSearch' | 'notebookSearch' | 'dashboard';

/** One key combination. `key` is KeyboardEvent.key, letters in lower case. */
export interface Shortcut {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  inEditors?: boolean;
}

/** The table. None of these is a key of WebKitGTK's web view or of the editors. */
export const shortcuts: Readonly<Record<ShortcutId, Shortcut>> = {
  newNote: { key: 'n', ctrl: true },
  newSubNote: { key: 'n', ctrl: true, shift: true },
  rename: { key: 'F2' },
  moveToBin: { key: 'Delete' },
  noteSearch: { key: 'f', ctrl: true, inEditors: true },
  notebookSearch: { key: 'f', ctrl: true, shift: true },
  dashboard: { key: 'Home', alt: true },
};

/** The lookup of the catalogue, `$_` in a component or `translate` outside one. */
export type Translate = (key: 'KEY_ALT' | 'KEY_CTRL' | 'KEY_DELETE' | 'KEY_SHIFT') => string;

/** The shortcut of `id` as shown, e.g. "Ctrl+Shift+N", "Strg+Umschalt+N", "Entf". */
export function shortcutText(id: ShortcutId, translate: Translate): string {
  const shortcut = shortcuts[id];
  const parts: string[] = [];
  if (shortcut.ctrl) parts.push(translate('KEY_CTRL'));
  if (shortcut.alt) parts.push(translate('KEY_ALT'));
  if (shortcut.shift) parts.push(translate('KEY_SHIFT'));
  if (shortcut.key === 'Delete') parts.push(translate('KEY_DELETE'));
  else parts.push(shortcut.key.length === 1 ? shortcut.key.toUpperCase() : shortcut.key);
  return parts.join('+');
}

/** A tooltip: `label` followed by the shortcut of `id` in brackets. */
export function withShortcut(label: string, id: ShortcutId, translate: Translate): string {
  return `${label} (${shortcutText(id, translate)})`;
}

/** The shortcut `event` stands for, if any. */
export function shortcutOf(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): ShortcutId | undefined {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const ctrl = event.ctrlKey || event.metaKey;
  for (const [id, shortcut] of Object.entries(shortcuts) as [ShortcutId, Shortcut][]) {
    if (shortcut.key === key && !!shortcut.ctrl === ctrl && !!shortcut.shift === event.shiftKey && !!shortcut.alt === event.altKey) {
      return id;
    }
  }
  return undefined;
}

/** Whether `element` takes typed text: a field, a contenteditable editor, or inside a code editor. */
export function isTextEntry(element: Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  if (element.isContentEditable || element.closest('.cm-editor')) return true;
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'submit', 'reset'].includes(element.type);
}

type Handlers = Partial<Record<ShortcutId, () => void>>;
const registered: Handlers[] = [];

function onKeydown(event: KeyboardEvent): void {
  // Not asked whether the default was prevented: the page-wide listener cancels the web view's own
  // Control+F (find bar) before this one runs.
  if (event.repeat) return;
  const id = shortcutOf(event);
  if (id === undefined || get(stateDialog) !== 'false') return;
  if (isTextEntry(document.activeElement) && !shortcuts[id].inEditors) return;
  // The latest registration wins: the view on screen over what it contains.
  const handler = [...registered].reverse().find((handlers) => handlers[id])?.[id];
  if (!handler) return;
  event.preventDefault();
  handler();
}

/**
 * Runs `handlers` for their shortcuts until the returned function is called (a component calls it
 * when it is destroyed). A shortcut without a registered handler is left to the page.
 */
export function registerShortcuts(handlers: Handlers): () => void {
  if (registered.length === 0) window.addEventListener('keydown', onKeydown);
  registered.push(handlers);
  return () => {
    const index = registered.indexOf(handlers);
    if (index >= 0) registered.splice(index, 1);
    if (registered.length === 0) window.removeEventListener('keydown', onKeydown);
  };
}
