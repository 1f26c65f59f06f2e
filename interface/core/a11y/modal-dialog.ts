// The Svelte action that makes the open dialog modal for the keyboard and for assistive technology:
// the box (the element with role "dialog" inside the container) is marked modal and named, the first
// field or the default button takes the focus, Tab and Shift+Tab cycle inside it, and the focus goes
// back to what had it before the dialog opened once the last dialog is gone. Escape is the dialog
// state's own (`setStateDialog`), so each dialog keeps its own rule for it.

const focusable =
  'button:not([disabled]), [href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** The controls inside `box` that Tab reaches, in order; hidden ones are left out. */
export function tabbablesIn(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(focusable)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0 && !element.closest('[inert]'),
  );
}

// The last element outside any dialog that had the focus: where the focus returns.
let lastOutside: HTMLElement | undefined;
document.addEventListener(
  'focusin',
  (event) => {
    const target = event.target as HTMLElement;
    if (target instanceof HTMLElement && !target.closest('[role="dialog"], [role="alertdialog"]')) lastOutside = target;
  },
  true,
);

function boxIn(container: HTMLElement): HTMLElement | null {
  return container.querySelector<HTMLElement>('[role="dialog"], [role="alertdialog"]');
}

/** The element a dialog focuses first: `data-dialog-default`, then a text field, then the first control. */
export function initialFocusIn(box: HTMLElement): HTMLElement | undefined {
  const preferred = box.querySelector<HTMLElement>('[data-dialog-default], [autofocus]');
  if (preferred) return preferred;
  const tabbables = tabbablesIn(box);
  return tabbables.find((element) => element.matches('input:not([type="checkbox"]):not([type="radio"]), textarea')) ?? tabbables[0];
}

/**
 * Installs the modal behaviour on `container`, which holds one dialog component. `label` names a box
 * that has neither aria-label nor aria-labelledby. Works on whatever box is inside when the action
 * starts and on a box that appears later.
 */
export function modalDialog(container: HTMLElement, initialLabel?: string) {
  let label = initialLabel;
  const opener = document.activeElement instanceof HTMLElement && document.activeElement !== document.body
    ? (document.activeElement.closest('[role="dialog"]') ? lastOutside : document.activeElement)
    : lastOutside;
  let prepared: HTMLElement | null = null;

  function nameBox(box: HTMLElement): void {
    if (box.dataset.ownLabel === undefined) {
      box.dataset.ownLabel = String(box.hasAttribute('aria-label') || box.hasAttribute('aria-labelledby'));
    }
    if (box.dataset.ownLabel === 'false' && label) box.setAttribute('aria-label', label);
  }

  function prepare(): void {
    const box = boxIn(container);
    if (!box) return;
    box.setAttribute('aria-modal', 'true');
    nameBox(box);
    if (prepared === box) return;
    prepared = box;
    if (!box.hasAttribute('tabindex')) box.tabIndex = -1;
    // The dialog's own script may already have put the focus on one of its fields.
    queueMicrotask(() => {
      if (box.contains(document.activeElement)) return;
      (initialFocusIn(box) ?? box).focus();
    });
  }

  function onKeydown(event: KeyboardEvent): void {
    if (event.key !== 'Tab') return;
    const box = boxIn(container);
    if (!box) return;
    const tabbables = tabbablesIn(box);
    if (tabbables.length === 0) {
      event.preventDefault();
      box.focus();
      return;
    }
    const first = tabbables[0]!;
    const last = tabbables[tabbables.length - 1]!;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !box.contains(active) || active === box)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !box.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  }

  // Focus that leaves the box (a click on the page behind, a script) is brought back.
  function onFocusin(event: FocusEvent): void {
    const box = boxIn(container);
    const target = event.target as Node;
    if (!box || box.contains(target) || !(target instanceof HTMLElement)) return;
    if (target.closest('[role="dialog"], [role="alertdialog"]')) return;
    (initialFocusIn(box) ?? box).focus();
  }

  const observer = new MutationObserver(() => prepare());
  observer.observe(container, { childList: true, subtree: true });
  document.addEventListener('keydown', onKeydown, true);
  document.addEventListener('focusin', onFocusin);
  prepare();

  return {
    update(next?: string): void {
      label = next;
      const box = boxIn(container);
      if (box) nameBox(box);
    },
    destroy(): void {
      observer.disconnect();
      document.removeEventListener('keydown', onKeydown, true);
      document.removeEventListener('focusin', onFocusin);
      // Another dialog may take over at once; the focus goes back only when none is open.
      setTimeout(() => {
        if (document.querySelector('[aria-modal="true"]')) return;
        const active = document.activeElement;
        if (active && active !== document.body && document.contains(active)) return;
        if (opener?.isConnected) opener.focus();
      }, 0);
    },
  };
}
