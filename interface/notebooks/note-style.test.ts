// What the edit dialog writes when rename mode is confirmed without a style change, for the stored
// styles a note can carry (written here, by another version, or missing), and how rows show them.
import { describe, expect, it } from 'vitest';
import { sameResult } from '../store/ordering';
import { editableStyle, titleStyleOf } from './note-style';

const defaults = { bold: false, strike: false, color: 'none', font_color: 'none' };

describe('the style of a note', () => {
  it.each([
    { stored: undefined, written: defaults },
    { stored: defaults, written: undefined },
    { stored: 'bold', written: defaults },
    { stored: { bold: true }, written: { ...defaults, bold: true } },
    { stored: { ...defaults, color: 'red', extra: 1 }, written: undefined },
  ])('stored $stored: confirming unchanged writes $written', ({ stored, written }) => {
    const { working, original } = editableStyle(stored);
    expect(sameResult(working, original) ? undefined : working).toEqual(written);
  });

  it.each([
    { settings: undefined, shown: { bold: false, strike: false, background: 'white' } },
    { settings: { bold: true, strike: 'yes', color: 'blue' }, shown: { bold: true, strike: false, background: 'rgba(53, 152, 219, 0.65)' } },
    { settings: { color: 'magenta' }, shown: { bold: false, strike: false, background: 'white' } },
  ])('rows show $settings as $shown', ({ settings, shown }) => {
    expect(titleStyleOf(settings)).toEqual(shown);
  });
});
