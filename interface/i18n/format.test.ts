// Filling placeholders of catalogue texts.
import { describe, expect, it } from 'vitest';
import { formatMessage } from './format';

describe('formatMessage', () => {
  it.each([
    ['Maximal {amount} Zeilen Code pro Editor.', { amount: 1000 }, 'Maximal 1000 Zeilen Code pro Editor.'],
    ['Review the remaining {remain} cards in tab {tabnr}', { remain: 3, tabnr: 12 }, 'Review the remaining 3 cards in tab 12'],
    ['{amount} / {amount}', { amount: 0 }, '0 / 0'],
    ['sent to {email}', { email: 'a@b.example' }, 'sent to a@b.example'],
    ['no placeholders', { amount: 1 }, 'no placeholders'],
    ['{amount} lines', undefined, '{amount} lines'],
    // a missing value stays visible rather than vanishing
    ['Really delete this {type} element?', {}, 'Really delete this {type} element?'],
    // values are inserted once: braces inside a value are not expanded again
    ['to {email}', { email: '{amount}@x.example', amount: 5 }, 'to {amount}@x.example'],
    // only own values count, never inherited object members
    ['{constructor} {toString}', {}, '{constructor} {toString}'],
    // not placeholder syntax: left alone
    ['{ amount } {} {1a}', { amount: 1 }, '{ amount } {} {1a}'],
    ['{amount}{amount}', { amount: -1.5 }, '-1.5-1.5'],
  ])('%j with %j gives %j', (text, values, expected) => {
    expect(formatMessage(text, values)).toBe(expected);
  });
});
