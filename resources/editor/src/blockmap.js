// Positions inside one rendered block: its pieces of text carry data-o/data-e (source
// offsets relative to the block) and data-l when the source holds the text literally.

// The offset in the block's source of a DOM point inside `blockEl`. `preferPrevEnd`: at
// the start of a piece, take the end of the piece before it when nothing is shown between
// them (so deleting up to "**bold**|x" keeps the "**").
export function offsetInBlock(blockEl, length, node, offset, preferPrevEnd) {
  const elNode = node.nodeType === 3 ? node.parentElement : node;
  const mapped = elNode.closest('[data-o]');
  if (mapped && blockEl.contains(mapped)) {
    const t = textOffset(mapped, node, offset);
    const o = +mapped.dataset.o;
    const e = +mapped.dataset.e;
    if (t === 0 && preferPrevEnd) {
      const prev = prevMapped(blockEl, mapped);
      if (prev && rangeText(prev, mapped) === '') return +prev.dataset.e;
    }
    if (mapped.hasAttribute('data-l')) return Math.min(o + t, e);
    return t === 0 ? o : e;
  }
  // A point between pieces: after the last piece before it, else before the first.
  const r = document.createRange();
  r.setStart(node, offset);
  let before = null;
  let firstAfter = null;
  for (const m of blockEl.querySelectorAll('[data-o]')) {
    if (r.comparePoint(m, m.childNodes.length) <= 0) before = m;
    else if (!firstAfter) firstAfter = m;
  }
  if (before) return +before.dataset.e;
  if (firstAfter) return +firstAfter.dataset.o;
  return offset === 0 ? 0 : length;
}

// The DOM point showing offset `rel` of the block's source.
export function pointInBlock(blockEl, rel) {
  let inside = null;
  let atEnd = null;
  let atStart = null;
  let lastBefore = null;
  for (const m of blockEl.querySelectorAll('[data-o]')) {
    const o = +m.dataset.o;
    const e = +m.dataset.e;
    if (o < rel && rel < e && m.hasAttribute('data-l')) {
      inside = m;
      break;
    }
    if (e === rel && !atEnd) atEnd = m;
    if (o === rel && !atStart) atStart = m;
    if (e <= rel) lastBefore = m;
    if (o > rel) break;
  }
  if (inside) return pointAtText(inside, rel - +inside.dataset.o);
  const m = atEnd || atStart;
  if (m && m.tagName !== 'INPUT') return pointAtText(m, m === atEnd ? m.textContent.length : 0);
  if (lastBefore && lastBefore.tagName !== 'INPUT') return pointAtText(lastBefore, lastBefore.textContent.length);
  return { node: blockEl, offset: rel <= 0 ? 0 : blockEl.childNodes.length };
}

function prevMapped(blockEl, el) {
  let prev = null;
  for (const m of blockEl.querySelectorAll('[data-o]')) {
    if (m === el) return prev;
    prev = m;
  }
  return null;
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
