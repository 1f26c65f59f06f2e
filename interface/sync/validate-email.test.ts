// The login dialog's plausibility check of an e-mail address, case by case.
import { describe, expect, it } from 'vitest';
import { validateEmail } from './validate-email';

describe('validateEmail', () => {
  it.each([
    ['someone@example.com', true],
    ['Some.One+tag@Example.COM', true],
    ['a_b%c-d@sub-domain.example.co', true],
    ['x@y.io', true],
    ['1@2.de', true],
    ['someone@example', false], // no dot after the at sign
    ['someone@example.c', false], // one letter at the end
    ['someone@example.c0m', false], // a digit in the last part
    ['@example.com', false],
    ['someone@.com', false], // nothing between the at sign and the last dot
    ['someone@..com', true], // only the characters of the domain part are checked, not its shape
    ['someone@@example.com', false],
    ['some one@example.com', false],
    [' someone@example.com', false],
    ['someone@example.com ', false],
    ['someone@exa_mple.com', false],
    ['sömeone@example.com', false],
    ['', false],
    ['someone@example.com\n', false],
  ])('%j → %s', (text, expected) => {
    expect(validateEmail(text)).toBe(expected);
  });
});
