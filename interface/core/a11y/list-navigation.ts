// The Svelte action that makes a tree or a list keyboard operable with one focus stop: the active item
// has tabindex 0, every other item and every button inside an item -1, and the keys of `tree-keys.ts`
// move, expand, collapse, open and ask for the menu. Items carry `data-nav-id`; inside an item,
// `data-nav-open` is what Enter clicks, `data-nav-check` what Space clicks (else Space opens too),
// `data-nav-toggle` the expander and `data-nav-menu` the menu button, so every key does exactly what
// the click on the same control does.
import { navKeyAction, typeAheadMatch, type NavRow } from './tree-keys';

/** How the action learns the rows; without `rows` it reads the items on the page, in order, flat. */
export interface ListNavigationOptions {
  /** The rows as shown, also those not built (a tree that only builds the rows in view). */
  rows?: () => NavRow[];
  /** Brings a row that is not built into view; resolves once it is built (or never was). */
  reveal?: (id: string) => Promise<unknown>;
  /** Leaves the other controls inside an item in the Tab order (items that hold editors). */
  keepInnerTabStops?: boolean;
}

const typeAheadPauseMs = 700;

function itemOf(container: HTMLElement, id: string): HTMLElement | null {
  return container.querySelector<HTMLElement>(`[data-nav-id="${CSS.escape(id)}"]`);
}

function focusTargetOf(item: HTMLElement): HTMLElement {
  return item.querySelector<HTMLElement>('[data-nav-focus]') ?? item;
}

function rowsFromPage(container: HTMLElement): NavRow[] {
  return [...container.querySelectorAll<HTMLElement>('[data-nav-id]')].map((item) => ({
    id: item.dataset.navId!,
    depth: 0,
    hasChildren: false,
    expanded: false,
    name: (item.querySelector('[data-nav-open]') ?? item).textContent ?? '',
  }));
}

/**
 * Installs the roving focus and the keys on `container`. The active item starts as the one marked
 * `aria-selected="true"` (else the first) and follows the focus, also a mouse click's. Keys typed into
 * a field inside the container are left alone.
 */
export function listNavigation(container: HTMLElement, initial: ListNavigationOptions = {}) {
  let options = initial;
  let activeId: string | undefined;
  let typed = '';
  let typedAt = 0;

  const rows = (): NavRow[] => options.rows?.() ?? rowsFromPage(container);

  function applyTabindex(): void {
    const items = [...container.querySelectorAll<HTMLElement>('[data-nav-id]')];
    if (activeId === undefined || !items.some((item) => item.dataset.navId === activeId)) {
      const selected = items.find((item) => item.getAttribute('aria-selected') === 'true' || item.dataset.navSelected === 'true');
      if (activeId === undefined || document.activeElement === document.body) activeId = (selected ?? items[0])?.dataset.navId ?? activeId;
    }
    const anyActive = items.some((item) => item.dataset.navId === activeId);
    items.forEach((item, index) => {
      const target = focusTargetOf(item);
      const stop = item.dataset.navId === activeId || (!anyActive && index === 0);
      if (!options.keepInnerTabStops) {
        for (const inner of item.querySelectorAll<HTMLElement>('button, a[href], [role="button"]')) {
          if (inner !== target && inner.tabIndex !== -1) inner.tabIndex = -1;
        }
      }
      if (item !== target && item.hasAttribute('tabindex')) item.removeAttribute('tabindex');
      const wanted = stop ? 0 : -1;
      if (target.tabIndex !== wanted || !target.hasAttribute('tabindex')) target.tabIndex = wanted;
    });
  }

  async function focusRow(id: string): Promise<void> {
    activeId = id;
    if (!itemOf(container, id)) await options.reveal?.(id);
    applyTabindex();
    const item = itemOf(container, id);
    if (!item) return;
    focusTargetOf(item).focus();
    item.scrollIntoView({ block: 'nearest' });
  }

  function clickIn(id: string, selector: string): void {
    const item = itemOf(container, id);
    const control = item?.matches(selector) ? item : item?.querySelector<HTMLElement>(selector);
    control?.click();
  }

  function onKeydown(event: KeyboardEvent): void {
    // A control that handled the key itself (a row's own Enter) is left alone.
    if (event.defaultPrevented) return;
    const target = event.target as HTMLElement;
    const item = target.closest<HTMLElement>('[data-nav-id]');
    if (!item || !container.contains(item) || event.altKey || event.ctrlKey || event.metaKey) return;
    if (target.matches('input, textarea, select, [contenteditable="true"]') || target.closest('.cm-editor, [contenteditable="true"]')) return;
    // In items that hold editors only the focus stop itself takes the keys.
    if (options.keepInnerTabStops && target !== focusTargetOf(item)) return;
    activeId = item.dataset.navId;
    const shown = rows();
    if (event.key.length === 1 && event.key !== ' ') {
      typed = event.timeStamp - typedAt > typeAheadPauseMs ? event.key : typed + event.key;
      typedAt = event.timeStamp;
      const match = typeAheadMatch(shown, activeId, typed);
      if (match !== undefined) void focusRow(match);
      event.preventDefault();
      return;
    }
    // Space while typing ahead belongs to the name being typed.
    if (event.key === ' ' && event.timeStamp - typedAt <= typeAheadPauseMs && typed !== '') {
      typed += ' ';
      typedAt = event.timeStamp;
      event.preventDefault();
      return;
    }
    const action = navKeyAction(shown, activeId, event.key, event.shiftKey);
    if (action.kind === 'none') return;
    event.preventDefault();
    event.stopPropagation();
    if (action.kind === 'focus') void focusRow(action.id);
    else if (action.kind === 'expand' || action.kind === 'collapse') clickIn(action.id, '[data-nav-toggle]');
    else if (action.kind === 'open' && event.key === ' ' && item.querySelector('[data-nav-check]')) clickIn(action.id, '[data-nav-check]');
    else if (action.kind === 'open') clickIn(action.id, '[data-nav-open]');
    else clickIn(action.id, '[data-nav-menu]');
  }

  function onFocusin(event: FocusEvent): void {
    const item = (event.target as HTMLElement).closest<HTMLElement>('[data-nav-id]');
    if (item && container.contains(item) && item.dataset.navId !== activeId) {
      activeId = item.dataset.navId;
      applyTabindex();
    }
  }

  const observer = new MutationObserver(() => applyTabindex());
  observer.observe(container, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-selected', 'data-nav-selected'] });
  container.addEventListener('keydown', onKeydown);
  container.addEventListener('focusin', onFocusin);
  applyTabindex();

  return {
    update(next: ListNavigationOptions = {}): void {
      options = next;
      applyTabindex();
    },
    destroy(): void {
      observer.disconnect();
      container.removeEventListener('keydown', onKeydown);
      container.removeEventListener('focusin', onFocusin);
    },
  };
}
