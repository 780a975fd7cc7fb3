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

export function trapFocus(node: HTMLElement, onEscape: () => void) {
  let close = onEscape;
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;

  queueMicrotask(() => {
    focusableElements(node)[0]?.focus();
  });

  function onKeydown(event: KeyboardEvent) {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    if (event.key !== 'Tab') return;
    const elements = focusableElements(node);
    if (elements.length === 0) return;
    const first = elements[0];
    const last = elements[elements.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  }

  node.addEventListener('keydown', onKeydown);
  return {
    update(next: () => void) {
      close = next;
    },
    destroy() {
      node.removeEventListener('keydown', onKeydown);
      previous?.focus();
    }
  };
}
