// Positions inside one rendered block: its pieces of text carry data-o/data-e (source
// offsets relative to the block) and data-l when the source holds the text literally. A
// very long line is shown in parts (.vp-part) whose offsets count from data-b.

// The element a DOM point's node is or lies in (null for a document).
export function elementAt(node) {
  return node ? (node.nodeType === 1 ? node : node.parentElement) : null;
}

// The part of a long line in `blockEl` that holds element `el`, or null.
function partOf(blockEl, el) {
  const part = el.closest('.vp-part');
  return part && blockEl.contains(part) ? part : null;
}

// Where the offsets of mapped element `m` count from.
function baseOf(blockEl, m) {
  const part = partOf(blockEl, m);
  return part ? +part.dataset.b : 0;
}

// The offset in the block's source of a DOM point inside `blockEl`. `preferPrevEnd`: at
// the start of a piece, take the end of the piece before it when nothing is shown between
// them (so deleting up to "**bold**|x" keeps the "**").
export function offsetInBlock(blockEl, length, node, offset, preferPrevEnd) {
  const el = elementAt(node);
  const mapped = el.closest('[data-o]');
  if (mapped && blockEl.contains(mapped)) {
    const t = textOffset(mapped, node, offset);
    const base = baseOf(blockEl, mapped);
    const o = base + +mapped.dataset.o;
    const e = base + +mapped.dataset.e;
    if (t === 0 && preferPrevEnd) {
      const prev = prevMapped(blockEl, mapped);
      if (prev && rangeText(prev, mapped) === '') return baseOf(blockEl, prev) + +prev.dataset.e;
    }
    if (mapped.hasAttribute('data-l')) return Math.min(o + t, e);
    return t === 0 ? o : e;
  }
  // A point between pieces: after the last piece before it, else before the first. In a
  // long line, only the part it is in, and the end of the part before, are looked at.
  const r = document.createRange();
  r.setStart(node, offset);
  let before = null;
  let firstAfter = null;
  const part = partOf(blockEl, el);
  for (const m of (part || blockEl).querySelectorAll('[data-o]')) {
    if (r.comparePoint(m, m.childNodes.length) <= 0) before = m;
    else if (!firstAfter) firstAfter = m;
  }
  if (part && !before) before = lastMapped(part.previousElementSibling);
  if (before) return baseOf(blockEl, before) + +before.dataset.e;
  if (firstAfter) return baseOf(blockEl, firstAfter) + +firstAfter.dataset.o;
  return offset === 0 ? 0 : length;
}

// The DOM point showing offset `rel` of the block's source.
export function pointInBlock(blockEl, rel) {
  let inside = null;
  let insideAt = 0;
  let atEnd = null;
  let atStart = null;
  let lastBefore = null;
  // In a long line only the part that holds `rel`, and the one before it (`rel` may be its
  // end), are looked through.
  // A long paragraph's parts are the children of its one element (a live list of a block's
  // every part counted all its nodes again after each edit: 12 ms a key at 5 MB).
  const parts = blockEl.vpParts ? blockEl.firstChild.children : blockEl.getElementsByClassName('vp-part');
  let scopes = [{ el: blockEl, base: 0 }];
  if (parts.length) {
    const lo = partAt(parts, rel);
    scopes = (lo > 0 ? [parts[lo - 1], parts[lo]] : [parts[lo]]).map((el) => ({ el, base: +el.dataset.b }));
  }
  scan: for (const { el, base } of scopes) {
    for (const m of el.querySelectorAll('[data-o]')) {
      const o = base + +m.dataset.o;
      const e = base + +m.dataset.e;
      if (o < rel && rel < e && m.hasAttribute('data-l')) {
        inside = m;
        insideAt = o;
        break scan;
      }
      if (e === rel && !atEnd) atEnd = m;
      if (o === rel && !atStart) atStart = m;
      if (e <= rel) lastBefore = m;
      if (o > rel) break scan;
    }
  }
  if (inside) return pointAtText(inside, rel - insideAt);
  const m = atEnd || atStart;
  if (m && m.tagName !== 'INPUT') return pointAtText(m, m === atEnd ? m.textContent.length : 0);
  if (lastBefore && lastBefore.tagName !== 'INPUT') return pointAtText(lastBefore, lastBefore.textContent.length);
  return { node: blockEl, offset: rel <= 0 ? 0 : blockEl.childNodes.length };
}

// The index of the last of a long line's parts (in order) that starts at or before `rel`.
export function partAt(parts, rel) {
  let lo = 0;
  let hi = parts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (+parts[mid].dataset.b <= rel) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function prevMapped(blockEl, el) {
  // In a long line, the part that holds `el`, then the end of the part before it.
  const part = partOf(blockEl, el);
  let prev = null;
  for (const m of (part || blockEl).querySelectorAll('[data-o]')) {
    if (m === el) break;
    prev = m;
  }
  if (prev || !part) return prev;
  return lastMapped(part.previousElementSibling);
}

function lastMapped(el) {
  const all = el ? el.querySelectorAll('[data-o]') : [];
  return all.length ? all[all.length - 1] : null;
}

function textOffset(el, node, offset) {
  if (node === el && offset === 0) return 0;
  const r = document.createRange();
  r.setStart(el, 0);
  try {
    r.setEnd(node, offset);
  } catch (_) {
    return 0;
  }
  return r.toString().length;
}

function rangeText(a, b) {
  const r = document.createRange();
  r.setStartAfter(a);
  r.setEndBefore(b);
  return r.toString();
}

function pointAtText(el, t) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let last = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (t <= n.length) return { node: n, offset: t };
    t -= n.length;
    last = n;
  }
  return last ? { node: last, offset: last.length } : { node: el, offset: 0 };
}
