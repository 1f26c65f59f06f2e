// The plausibility check of an e-mail address in the login dialog.

const emailPattern = /^[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}$/;

/**
 * True when `text`, lower-cased, is local part (letters, digits, "._%+-"), "@", domain (letters, digits,
 * ".-"), ".", and two or more letters, with nothing before or after.
 */
export function validateEmail(text: string): boolean {
  return emailPattern.test(text.toLowerCase());
}
