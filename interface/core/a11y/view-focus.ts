// The Svelte action on the frame of the current view. When a view replaces another, the control that
// had the focus is gone and the focus falls to the page body, so the next Tab would start from the top
// of the document and a screen reader would lose its place. Once the new view is drawn, a focus left on
// nothing goes to the view's frame; the next Tab starts inside the new view. A focus the view placed
// itself, and an open dialog, are left alone.

/** Makes `frame` the place the focus lands on when the view it holds replaces another. */
export function viewFocus(frame: HTMLElement): { destroy(): void } {
  frame.tabIndex = -1;
  const request = requestAnimationFrame(() => {
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    if (document.querySelector('[aria-modal="true"]')) return;
    frame.focus({ preventScroll: true });
  });
  return { destroy: () => cancelAnimationFrame(request) };
}
