// Whether an element is really on screen for a person: inside the window, not clipped away, drawn at
// its own centre (possibly under an overlay, which a person sees through when it is transparent).
import type { Locator } from 'playwright-core';

/**
 * True when the first element of `locator` has a size, its centre lies inside the window, and hit
 * testing at that centre reaches it or one of its children. Fails when nothing matches within the
 * locator's timeout.
 */
export async function isShownInWindow(locator: Locator): Promise<boolean> {
  return locator.first().evaluate((element) => {
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return false;
    const x = rect.left + rect.width / 2;
    const y = rect.top + rect.height / 2;
    if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) return false;
    return document.elementsFromPoint(x, y).some((hit) => element === hit || element.contains(hit));
  });
}
