// The 24 study tabs and the two forms a tab is stored in: the number 1 when a notebook is created,
// the text of its digits ("3") once the tab picker wrote it. Every reader goes through `tabNumber`.

/** Number of study tabs; tabs are numbered 1 to 24. */
export const tabCount = 24;

/**
 * The tab as an integer: a number as it is, a text parsed as a decimal integer. Anything else, and a
 * value outside 1 to 24, gives undefined (a card or notebook written wrongly by another device).
 */
export function tabNumber(value: unknown): number | undefined {
  let tab: number;
  if (typeof value === 'number') tab = value;
  else if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) tab = Number.parseInt(value, 10);
  else return undefined;
  return Number.isInteger(tab) && tab >= 1 && tab <= tabCount ? tab : undefined;
}

/** The chosen tab of a notebook; 1 when its stored value is unusable. */
export function chosenTab(selectedRegister: unknown): number {
  return tabNumber(selectedRegister) ?? 1;
}
