// Keeps the keyboard inside an open dialog and gives the focus back afterwards.

const focusableSelector = [
  'button:not([disabled])',
  'input',
  'select',
  'a[href]',
  'summary',
  '[tabindex="0"]'
].join(', ');

/** The dialog's focusable elements in document order, rendered ones only. */
export function focusableElements(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusableSelector)).filter(
    (element) => element.getClientRects().length > 0
  );
}

// WebKitGTK reports Shift+Tab with the key "Unidentified" and the code "Tab".
function isTab(event: KeyboardEvent): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}

export function trapFocus(node: HTMLElement, onEscape: () => void) {
  let close = onEscape;
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;

  queueMicrotask(() => {
    focusableElements(node)[0]?.focus();
  });

  // On the document, not the dialog: a click on the backdrop leaves the focus
  // on the body, and the keys must still close the dialog and stay in it.
  function onKeydown(event: KeyboardEvent) {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    if (!isTab(event)) return;
    const elements = focusableElements(node);
    const active = document.activeElement;
    if (elements.length === 0) {
      event.preventDefault();
      node.focus();
      return;
    }
    const first = elements[0];
    const last = elements[elements.length - 1];
    if (!(active instanceof Node) || active === node || !node.contains(active)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (event.shiftKey && active === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  }

  document.addEventListener('keydown', onKeydown);
  return {
    update(next: () => void) {
      close = next;
    },
    destroy() {
      document.removeEventListener('keydown', onKeydown);
      previous?.focus();
    }
  };
}
