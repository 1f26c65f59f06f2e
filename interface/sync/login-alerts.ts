// How the login dialog words the alerts of a sign-in step. Pure module: no DOM, no Svelte import.
import type { ServiceAlert } from './service-api';

/** One paragraph of the dialog: plain text parts, some of them bold, and whether it is a warning. */
export interface AlertParagraph {
  parts: { text: string; bold: boolean }[];
  warning: boolean;
}

const placeholder = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;
const marker = '\u0000';

/**
 * The paragraph of `alert`. "OTP_SENT" shows `codeSentText` (the catalogue's text with "{email}") with
 * the address in bold; any other alert shows its message with each {name} filled from its parameters,
 * a warning when its type is "error". Values are inserted as text, never as markup.
 */
export function alertParagraph(alert: ServiceAlert, codeSentText: string): AlertParagraph {
  if (alert.messageCode === 'OTP_SENT') {
    const email = alert.messageParams.email ?? '';
    const pieces = codeSentText.replace('{email}', marker).split(marker);
    const parts = pieces.flatMap((text, index) => (index === 0 ? [{ text, bold: false }] : [{ text: email, bold: true }, { text, bold: false }]));
    return { parts: parts.filter((part) => part.text !== ''), warning: false };
  }
  const text = alert.message.replace(placeholder, (whole, name: string) =>
    Object.hasOwn(alert.messageParams, name) ? String(alert.messageParams[name]) : whole,
  );
  return { parts: [{ text, bold: false }], warning: alert.type === 'error' };
}
