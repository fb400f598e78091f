// Keys pressed before a click that reach the page after it. WebKit hands the page clicks
// and keys in separate queues, one key at a time: while the page is busy, a click overtakes
// keys typed just before it, and those keys would land where the click put the caret. Each
// event carries the time it was pressed, so such a key is applied where the caret was
// before the click, and the click's caret is put back after it.

// Only keys that type or move the caret; anything else runs where it is.
const MOVES = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];
const EDITS = ['Enter', 'Backspace', 'Delete'];
// Presses remembered: a key can only be overtaken by the few clicks made while it waited.
const KEPT = 8;

export function replayable(e) {
  if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return false;
  return [...e.key].length === 1 || EDITS.includes(e.key) || MOVES.includes(e.key);
}

export class EarlyKeys {
  // hooks.caret() → { pane, anchor, head }: where keys go now.
  // hooks.apply(e, caret): applies the key at `caret` and returns where the caret is then.
  // hooks.restore(caret): puts the caret (and the focus) back.
  constructor(hooks) {
    this.hooks = hooks;
    // { time, caret }, oldest first: each press and the caret just before it.
    this.presses = [];
    // Carets kept in step with edits while they are not shown.
    this.tracked = [];
  }

  notePress(time) {
    this.presses.push({ time, caret: this.hooks.caret() });
    if (this.presses.length > KEPT) this.presses.shift();
  }

  // Every edit moves the carets kept here as it moves text (`changes` as CodeMirror's).
  noteChanges(changes) {
    for (const p of this.presses) mapCaret(p.caret, changes);
    for (const c of this.tracked) mapCaret(c, changes);
  }

  // Applies a key pressed before a click the page has had already; false for any other key.
  take(e) {
    if (!e.isTrusted || !replayable(e)) return false;
    const press = this.presses.find((p) => p.time > e.timeStamp);
    if (!press) return false;
    const now = this.hooks.caret();
    this.tracked.push(now);
    try {
      press.caret = this.hooks.apply(e, press.caret);
    } finally {
      this.tracked.pop();
    }
    this.hooks.restore(now);
    return true;
  }
}

function mapCaret(caret, changes) {
  caret.anchor = changes.mapPos(caret.anchor, 1);
  caret.head = changes.mapPos(caret.head, 1);
}
