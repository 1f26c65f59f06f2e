// The shortcut table: every entry is recognised from its own key event and from nothing close to it,
// and the tooltip text uses the catalogue's key names of each language.
import { describe, expect, it } from 'vitest';
import de from '../../i18n/messages/de';
import en from '../../i18n/messages/en';
import { shortcutOf, shortcuts, shortcutText, withShortcut, type ShortcutId } from './shortcuts';

const event = (key: string, modifiers: { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
  key,
  ctrlKey: !!modifiers.ctrl,
  metaKey: !!modifiers.meta,
  shiftKey: !!modifiers.shift,
  altKey: !!modifiers.alt,
});

describe('shortcutOf', () => {
  it('maps each entry of the table back to itself, also with the letter as Shift gives it', () => {
    for (const [id, shortcut] of Object.entries(shortcuts) as [ShortcutId, (typeof shortcuts)[ShortcutId]][]) {
      const key = shortcut.shift && shortcut.key.length === 1 ? shortcut.key.toUpperCase() : shortcut.key;
      expect(shortcutOf(event(key, shortcut)), id).toBe(id);
    }
  });

  it.each([
    ['n without Control', event('n'), undefined],
    ['Command+N as Control+N', event('n', { meta: true }), 'newNote'],
    ['Control+Shift+F is the notebook search, not the note search', event('F', { ctrl: true, shift: true }), 'notebookSearch'],
    ['Control+Alt+N', event('n', { ctrl: true, alt: true }), undefined],
    ['Shift+Delete', event('Delete', { shift: true }), undefined],
    ['Home without Alt', event('Home'), undefined],
    ['Control+F2', event('F2', { ctrl: true }), undefined],
  ])('%s', (_name, pressed, expected) => {
    expect(shortcutOf(pressed)).toBe(expected);
  });
});

describe('shortcutText', () => {
  const inEnglish = (key: keyof typeof en) => en[key];
  const inGerman = (key: keyof typeof de) => de[key];

  it.each([
    ['newSubNote', 'Ctrl+Shift+N', 'Strg+Umschalt+N'],
    ['moveToBin', 'Delete', 'Entf'],
    ['dashboard', 'Alt+Home', 'Alt+Home'],
    ['rename', 'F2', 'F2'],
  ] as [ShortcutId, string, string][])('%s', (id, english, german) => {
    expect(shortcutText(id, inEnglish)).toBe(english);
    expect(shortcutText(id, inGerman)).toBe(german);
  });

  it('appends the keys to a tooltip', () => {
    expect(withShortcut('add new note', 'newNote', inEnglish)).toBe('add new note (Ctrl+N)');
  });
});
