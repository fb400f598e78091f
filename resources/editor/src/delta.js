// Changes of one CodeMirror transaction as [from, to, text] triples in offsets of the
// text before the edit, ascending and non-overlapping (what the application applies last first).
export function changeTriples(changeSet) {
  const out = [];
  changeSet.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    out.push([fromA, toA, inserted.toString()]);
  });
  return out;
}

// The smallest single replacement turning `a` into `b` (common prefix and suffix kept),
// so a reload from disk touches only what changed and the caret stays where it was.
export function minimalChange(a, b) {
  const max = Math.min(a.length, b.length);
  let start = 0;
  while (start < max && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a.charCodeAt(endA - 1) === b.charCodeAt(endB - 1)) {
    endA--;
    endB--;
  }
  // Never split a surrogate pair.
  if (start > 0 && isHigh(a.charCodeAt(start - 1))) start--;
  if (endA < a.length && isLow(a.charCodeAt(endA))) {
    endA++;
    endB++;
  }
  if (start === endA && start === endB) return null;
  return { from: start, to: endA, insert: b.slice(start, endB) };
}

const isHigh = (u) => u >= 0xd800 && u <= 0xdbff;
const isLow = (u) => u >= 0xdc00 && u <= 0xdfff;
