// Pairs of code units that an edit or the caret must never split: a "\r\n" line ending
// (the editor keeps "\r" as part of its line, so the caret could otherwise stand between
// the two and typed text would land inside the line ending) and a UTF-16 surrogate pair.
// A lone surrogate cannot cross the bridge (the application's JSON has no way to hold
// one), so any that an edit would leave becomes U+FFFD here, before the application sees it.
import { EditorSelection, EditorState, Prec, Transaction } from '@codemirror/state';
import { keymap } from '@codemirror/view';

const isHigh = (u) => u >= 0xd800 && u <= 0xdbff;
const isLow = (u) => u >= 0xdc00 && u <= 0xdfff;

// True when `pos` falls between the two units of a pair in `doc` (a CodeMirror Text).
export function splitsUnit(doc, pos) {
  if (pos <= 0 || pos >= doc.length) return false;
  const s = doc.sliceString(pos - 1, pos + 1);
  const a = s.charCodeAt(0);
  const b = s.charCodeAt(1);
  return (a === 13 && b === 10) || (isHigh(a) && isLow(b));
}

// The text with every lone surrogate replaced by U+FFFD (the same unit count).
export function wellFormed(text) {
  let out = null;
  for (let i = 0; i < text.length; i++) {
    const u = text.charCodeAt(i);
    if (isHigh(u) && i + 1 < text.length && isLow(text.charCodeAt(i + 1))) {
      i++;
      continue;
    }
    if (isHigh(u) || isLow(u)) {
      out = out ?? text.split('');
      out[i] = '\ufffd';
    }
  }
  return out ? out.join('') : text;
}

// Whether the line holding `pos` ends in "\r\n" (for the last line: whether the one before does).
function crlfLineAt(doc, pos) {
  const line = doc.lineAt(pos);
  if (line.number < doc.lines) return line.text.endsWith('\r');
  return line.number > 1 && doc.line(line.number - 1).text.endsWith('\r');
}

// An edit as typed, with its bounds moved out of any pair and its text made whole; in a
// line that ends in "\r\n", new line breaks typed there end the same way.
function wholeChange(doc, fromA, toA, text, typed) {
  let from = fromA;
  let to = toA;
  if (from === to) {
    if (splitsUnit(doc, from)) from = to = from - 1;
  } else {
    if (splitsUnit(doc, from)) from--;
    if (splitsUnit(doc, to)) to++;
  }
  let insert = wellFormed(text);
  if (typed && insert.includes('\n') && crlfLineAt(doc, from)) insert = insert.replace(/\r?\n/g, '\r\n');
  return { from, to, insert };
}

// The selection with every end that splits a pair moved to just before it.
function wholeSelection(doc, selection) {
  let moved = false;
  const snap = (p) => {
    if (!splitsUnit(doc, p)) return p;
    moved = true;
    return p - 1;
  };
  const ranges = selection.ranges.map((r) => EditorSelection.range(snap(r.anchor), snap(r.head)));
  return moved ? EditorSelection.create(ranges, selection.mainIndex) : null;
}

function guard(tr, skip) {
  if (skip(tr)) return tr;
  const start = tr.startState.doc;
  const typed = tr.isUserEvent('input');
  const list = [];
  let rewrite = false;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    const text = inserted.toString();
    const c = wholeChange(start, fromA, toA, text, typed);
    if (c.from !== fromA || c.to !== toA || c.insert !== text) rewrite = true;
    const prev = list[list.length - 1];
    if (prev && c.from < prev.to) {
      // Widened into its neighbour: one change covering both.
      prev.to = Math.max(prev.to, c.to);
      prev.insert += c.insert;
    } else list.push(c);
  });
  if (!rewrite) {
    const sel = wholeSelection(tr.newDoc, tr.newSelection);
    return sel ? [tr, { selection: sel, sequential: true }] : tr;
  }
  const changes = tr.startState.changes(list);
  // The selection the edit meant, carried from the edit as typed onto the whole one.
  const undo = tr.changes.invert(start);
  const map = (p) => changes.mapPos(undo.mapPos(p, 1), 1);
  let selection = EditorSelection.create(
    tr.newSelection.ranges.map((r) => EditorSelection.range(map(r.anchor), map(r.head))),
    tr.newSelection.mainIndex,
  );
  selection = wholeSelection(changes.apply(start), selection) ?? selection;
  const annotations = [];
  for (const type of [Transaction.addToHistory, Transaction.remote]) {
    const v = tr.annotation(type);
    if (v !== undefined) annotations.push(type.of(v));
  }
  return {
    changes,
    selection,
    effects: tr.effects,
    scrollIntoView: tr.scrollIntoView,
    userEvent: tr.annotation(Transaction.userEvent),
    annotations,
  };
}

// Right (or Ctrl+Right) just before a "\r\n" goes to the next line's start; without this the
// caret would stop between the two and be put back before them.
function overLineEnd(extend) {
  return (view) => {
    const { state } = view;
    const r = state.selection.main;
    if (state.selection.ranges.length > 1 || (!extend && !r.empty)) return false;
    if (state.doc.sliceString(r.head, r.head + 2) !== '\r\n') return false;
    const head = r.head + 2;
    view.dispatch({
      selection: extend ? EditorSelection.range(r.anchor, head) : EditorSelection.cursor(head),
      scrollIntoView: true,
      userEvent: 'select',
    });
    return true;
  };
}

// `skip(tr)`: transactions to leave alone (text the application already has).
export function wholeUnits(skip = () => false) {
  return [
    EditorState.transactionFilter.of((tr) => guard(tr, skip)),
    Prec.high(
      keymap.of([
        { key: 'ArrowRight', run: overLineEnd(false), shift: overLineEnd(true) },
        { key: 'Mod-ArrowRight', run: overLineEnd(false), shift: overLineEnd(true) },
      ]),
    ),
  ];
}
