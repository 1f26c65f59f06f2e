// Choosing the language at start: the system language, the stored choice and the validity check.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { initialLanguage, usableLanguage } from './languages';

afterEach(() => vi.restoreAllMocks());

describe('initialLanguage', () => {
  it.each([
    ['en-US', null, 'en'],
    ['de', null, 'de'],
    ['de-AT', null, 'de'],
    ['fr-FR', null, 'en'], // French and Spanish are reached only by choosing them
    ['es', null, 'en'],
    ['DE-DE', null, 'en'], // the system tag is compared as it stands
    ['', null, 'en'],
    [undefined, null, 'en'],
    ['de-DE', 'fr', 'fr'],
    ['de-DE', 'en', 'en'],
    ['en-US', 'es', 'es'],
    ['de-DE', '', ''], // any stored text wins, even an empty one
    ['en', 'it', 'it'],
  ])('system %j with stored %j starts in %j', (system, stored, expected) => {
    expect(initialLanguage(system, stored)).toBe(expected);
  });
});

describe('usableLanguage', () => {
  it.each([
    ['de', 'de'],
    ['de-CH', 'de-CH'],
    ['it', 'it'], // valid though without a catalogue: its lookups fall back to English
  ])('keeps the valid tag %j', (tag, expected) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(usableLanguage(tag)).toBe(expected);
    expect(warn).not.toHaveBeenCalled();
  });

  it('uses English for an empty language without a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(usableLanguage('')).toBe('en');
    expect(warn).not.toHaveBeenCalled();
  });

  it.each(['not a tag', 'de_DE', '12', '-'])('uses English for the invalid tag %j and warns', (tag) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(usableLanguage(tag)).toBe('en');
    expect(warn).toHaveBeenCalledOnce();
    expect(String(warn.mock.calls[0]![0])).toContain(tag);
  });
});
