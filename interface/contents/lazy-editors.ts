// When the note pane's editors are built. Opening a note shows every rich text and code block as a
// static rendering of its stored content that looks like the editor; the real editor replaces it on the
// person's first press or focus there (the body builds it then, synchronously), or else in an idle
// moment after the note has been painted, items in view first, one or a few per moment so that no
// frame waits for them. Runs on the page's one script thread; needs a DOM.

/** Longest wait for an idle moment before the next editor is built anyway. */
const idleTimeoutMs = 300;
/** An idle moment with less time left than this builds no further editor. */
const leastTimeLeftMs = 6;

interface Pending {
  element: Element;
  build: () => void;
}

const pending = new Set<Pending>();
const inView = new Set<Element>();
let observer: IntersectionObserver | undefined;
let scheduled = false;

function viewObserver(): IntersectionObserver | undefined {
  if (observer === undefined && typeof IntersectionObserver === 'function') {
    observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (entry.isIntersecting) inView.add(entry.target);
        else inView.delete(entry.target);
      }
    });
  }
  return observer;
}

function inDocumentOrder(a: Pending, b: Pending): number {
  return a.element.compareDocumentPosition(b.element) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
}

/** The next editor to build: the first in view, else the first in the document. */
function nextToBuild(): Pending | undefined {
  const all = [...pending].sort(inDocumentOrder);
  return all.find((item) => inView.has(item.element)) ?? all[0];
}

function forget(item: Pending): void {
  pending.delete(item);
  observer?.unobserve(item.element);
  inView.delete(item.element);
}

function buildSome(deadline?: IdleDeadline): void {
  scheduled = false;
  let built = 0;
  while (pending.size > 0) {
    // A moment that came by the timeout, not by idleness, builds one editor only.
    if (built > 0 && (deadline === undefined || deadline.didTimeout || deadline.timeRemaining() < leastTimeLeftMs)) break;
    const item = nextToBuild();
    if (item === undefined) break;
    forget(item);
    try {
      item.build();
    } catch (error) {
      console.error('---- building an editor failed:', error);
    }
    built++;
  }
  schedule();
}

function schedule(): void {
  if (scheduled || pending.size === 0) return;
  scheduled = true;
  if (typeof requestIdleCallback === 'function') requestIdleCallback(buildSome, { timeout: idleTimeoutMs });
  else setTimeout(() => buildSome(), 0);
}

/**
 * Builds the editor of the static rendering `element` with `build` at an idle moment, items in view
 * first. Gives the function that takes it off the list: call it when the body builds the editor itself
 * (a press or focus) or is removed. A `build` that throws is logged.
 */
export function buildWhenIdle(element: Element, build: () => void): () => void {
  const item: Pending = { element, build };
  pending.add(item);
  viewObserver()?.observe(element);
  schedule();
  return () => forget(item);
}
