// Keeps the keyboard focus with the player when the control that holds it is
// disabled while its action runs, or replaced by the next view: the browser
// would otherwise drop it on the document, and the next Tab starts over at
// the top of the page.

let lastFocused: EventTarget | null = null;
let tracking = false;

function track(): void {
  if (tracking) return;
  tracking = true;
  document.addEventListener('focusin', (event) => (lastFocused = event.target), true);
  // A click elsewhere is the player's own choice of where the focus goes.
  document.addEventListener('pointerdown', () => (lastFocused = null), true);
}

function nothingFocused(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

// After the view has been redrawn: the attribute or the new view is in place.
function later(task: () => void): void {
  queueMicrotask(task);
}

/** On a button that is disabled while its action runs: the focus it lost comes back when it is enabled again. */
export function keepFocus(node: HTMLElement, disabled: boolean) {
  track();
  function update(now: boolean) {
    if (now) return;
    later(() => {
      if (lastFocused === node && nothingFocused()) node.focus();
    });
  }
  return { update };
}

/** On a control that appears as the next step after `from`: it takes the focus that `from` holds or lost. */
export function takeFocus(node: HTMLElement, from: () => HTMLElement | null | undefined) {
  track();
  later(() => {
    const source = from();
    if (source && (document.activeElement === source || (lastFocused === source && nothingFocused()))) node.focus();
  });
}

/** On a view that gives way to another: focus it held goes to `target` in the next view. */
export function handOffFocus(node: HTMLElement, target: () => HTMLElement | null | undefined) {
  track();
  return {
    destroy() {
      if (!(lastFocused instanceof Node) || !node.contains(lastFocused)) return;
      later(() => {
        if (nothingFocused()) target()?.focus();
      });
    }
  };
}
