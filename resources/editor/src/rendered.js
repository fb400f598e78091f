// The rendered pane: the document as top-level blocks, each rendered on its own and
// re-rendered only when its source changes. Edits made here are turned into edits of
// the exact source range they touch; the DOM is never the source of truth.
import { parseBlocks, renderBlock } from './markdown.js';
import { escapeTyped, paragraphBreak } from './edit.js';
import { incident } from './bridge.js';

const CHUNK = 48;
const REFERENCE_DEF = /^[ \t]{0,3}\[[^\]\n]+\]:/m;

export class RenderedPane {
  // hooks: edit(from, to, insert, caret) -> the caret as placed, select(anchor, head), undo(), redo(), openURL(url)
  constructor(scroller, root, md, images, hooks) {
    this.scroller = scroller;
    this.root = root;
    this.md = md;
    this.images = images;
    this.hooks = hooks;
    this.blocks = [];
    this.env = {};
    this.pending = null; // composed changes not yet rendered, or 'full'
    this.timer = 0;
    this.lastFullCost = 0;
    this.version = 0;
    this.stats = { full: 0, region: 0 };
    this.composing = null;
    root.addEventListener('beforeinput', (e) => this.onBeforeInput(e));
    root.addEventListener('compositionstart', () => this.onCompositionStart());
    root.addEventListener('compositionend', (e) => this.onCompositionEnd(e));
    root.addEventListener('click', (e) => this.onClick(e));
    root.addEventListener('dragstart', (e) => e.preventDefault());
    document.addEventListener('selectionchange', () => this.onSelectionChange());
  }

  // --- rendering -------------------------------------------------------------

  // Notes edits of the document (a ChangeSet) to render later, or a full reset.
  noteChanges(changes) {
    if (this.pending === 'full' || !changes) this.pending = 'full';
    else this.pending = this.pending ? this.pending.compose(changes) : changes;
  }

  schedule(doc) {
    this.doc = doc;
    if (this.timer) return;
    const delay = this.pending === 'full' && this.lastFullCost > 40 ? 150 : 0;
    this.timer = setTimeout(() => this.flush(), delay);
  }

  flush(doc = this.doc) {
    this.doc = doc;
    if (this.timer) clearTimeout(this.timer);
    this.timer = 0;
    const pending = this.pending;
    this.pending = null;
    if (!pending) return;
    try {
      if (pending !== 'full' && this.renderRegion(doc, pending)) this.stats.region++;
      else {
        this.renderFull(doc);
        this.stats.full++;
      }
    } catch (e) {
      incident('render', { message: String(e && e.message), stack: String(e && e.stack || '') });
      this.renderFallback(doc);
    }
    this.version++;
    this.hooks.rendered && this.hooks.rendered();
  }

  renderFull(doc) {
    const t0 = performance.now();
    const text = doc.toString();
    const env = {};
    const parsed = parseBlocks(this.md, text, env);
    for (const b of parsed.blocks) b.key = text.slice(b.from, b.to);
    const refs = JSON.stringify(env.references || {});
    const keep = refs === this.refsKey;
    this.refsKey = refs;
    this.env = env;
    this.replace(0, this.blocks.length, parsed.blocks, keep, null);
    this.lastFullCost = performance.now() - t0;
  }

  // Re-parses only the blocks around the edit; false when the result could reach beyond
  // them (reference definitions, an opened fence, blocks merging), so the caller parses it all.
  renderRegion(doc, changes) {
    const old = this.blocks;
    if (!old.length || !this.renderedDoc || this.renderedDoc.length !== changes.length) return false;
    let minA = Infinity;
    let maxA = -1;
    changes.iterChanges((fromA, toA) => {
      minA = Math.min(minA, fromA);
      maxA = Math.max(maxA, toA);
    });
    if (maxA < 0) return true;
    let a = firstBlockEndingAtOrAfter(old, minA);
    let z = lastBlockStartingAtOrBefore(old, maxA);
    a = Math.max(0, a - 1);
    z = Math.min(old.length - 1, Math.max(z, a) + 1);
    const startOld = a === 0 ? 0 : old[a].from;
    const endOld = z === old.length - 1 ? changes.length : old[z].to;
    const start = changes.mapPos(startOld, -1);
    const end = changes.mapPos(endOld, 1);
    const text = doc.sliceString(start, end);
    // Reference definitions make no block of their own: look at the whole old range.
    const oldText = this.renderedDoc ? this.renderedDoc.sliceString(startOld, endOld) : '';
    if (REFERENCE_DEF.test(text) || REFERENCE_DEF.test(oldText)) return false;
    const startLine = doc.lineAt(start).number - 1;
    const parsed = parseBlocks(this.md, text, this.env);
    for (const b of parsed.blocks) {
      b.from += start;
      b.to += start;
      b.line += startLine;
      b.endLine += startLine;
      b.key = doc.sliceString(b.from, b.to);
    }
    const nb = parsed.blocks;
    if (a > 0 && (!nb.length || nb[0].key !== old[a].key || nb[0].from !== start)) return false;
    // The region must end as it did before (an opened fence or a merged block would not),
    // so everything after it parses as before.
    if (z < old.length - 1 && (!nb.length || nb[nb.length - 1].key !== old[z].key || nb[nb.length - 1].to !== end)) {
      return false;
    }
    const shift = doc.length - changes.length;
    const lineShift = doc.lines - (this.lines ?? doc.lines);
    this.replace(a, z + 1, nb, true, { shift, lineShift }, true);
    return true;
  }

  // Replaces old blocks [a, b) by `nb`, reusing the elements of blocks whose text is unchanged.
  replace(a, b, nb, reuse, after, local = false) {
    const old = this.blocks;
    const pool = new Map();
    for (let i = a; i < b; i++) {
      if (!reuse) continue;
      const list = pool.get(old[i].key);
      if (list) list.push(old[i]);
      else pool.set(old[i].key, [old[i]]);
    }
    const anchor = b < old.length ? old[b].el : null;
    const used = new Set();
    const fresh = [];
    // Blocks live in chunks of a few dozen: the engine skips off-screen chunks cheaply,
    // where thousands of separately skipped blocks would slow every update down.
    const wholeDocument = a === 0 && b === old.length;
    if (wholeDocument) this.root.replaceChildren();
    let chunk = null;
    let placed = 0;
    const parentFor = () => {
      if (anchor) return anchor.parentNode;
      if (!chunk || placed >= CHUNK) {
        chunk = document.createElement('div');
        chunk.className = 'vp-chunk';
        this.root.appendChild(chunk);
        placed = 0;
      }
      placed++;
      return chunk;
    };
    if (!anchor && !wholeDocument && this.root.lastElementChild) {
      chunk = this.root.lastElementChild;
      placed = chunk.childElementCount;
    }
    for (const blk of nb) {
      const list = pool.get(blk.key);
      const prior = list && list.shift();
      if (prior) {
        blk.el = prior.el;
        used.add(prior.el);
      } else {
        blk.el = this.makeBlock(blk);
        // A block re-rendered around an edit is on screen: lay it out now, so the caret can
        // be placed in it at once.
        if (local) blk.el.style.contentVisibility = 'visible';
        fresh.push(blk.el);
      }
      parentFor().insertBefore(blk.el, anchor);
      blk.el.vpBlock = blk;
      blk.tokens = null;
    }
    for (let i = a; i < b; i++) {
      const el = old[i].el;
      if (used.has(el)) continue;
      const parent = el.parentNode;
      el.remove();
      if (parent && parent !== this.root && !parent.firstChild) parent.remove();
    }
    if (after) {
      for (let i = b; i < old.length; i++) {
        old[i].from += after.shift;
        old[i].to += after.shift;
        old[i].line += after.lineShift;
        old[i].endLine += after.lineShift;
      }
    }
    this.blocks = old.slice(0, a).concat(nb, old.slice(b));
    this.lines = this.doc.lines;
    this.renderedDoc = this.doc;
    for (const el of fresh) this.images.attach(el);
  }

  makeBlock(blk) {
    const el = document.createElement('div');
    el.className = 'vp-block';
    try {
      el.innerHTML = renderBlock(this.md, blk, blk.key, this.env);
    } catch (e) {
      incident('render', { message: String(e && e.message), line: blk.line });
      const pre = document.createElement('pre');
      pre.textContent = blk.key;
      el.replaceChildren(pre);
    }
    return el;
  }

  // Text markdown-it could not render is shown escaped, never as HTML.
  renderFallback(doc) {
    const pre = document.createElement('pre');
    pre.textContent = doc.toString();
    this.root.replaceChildren(pre);
    this.blocks = [];
  }

  // --- source <-> DOM positions ----------------------------------------------

  blockIndexAt(pos) {
    const bl = this.blocks;
    let lo = 0;
    let hi = bl.length - 1;
    let best = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (bl[mid].from <= pos) {
        best = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return best;
  }

  blockOf(node) {
    for (let n = node; n && n !== this.root; n = n.parentNode) if (n.vpBlock) return n;
    return null;
  }

  // The source offset of a DOM point, or null when it is outside the document.
  // `preferPrevEnd`: at the start of a piece, take the end of the piece before it when
  // nothing is shown between them (so deleting up to "**bold**|x" keeps the "**").
  domToSource(node, offset, preferPrevEnd = false) {
    if (!this.root.contains(node)) return null;
    let blockEl = this.blockOf(node);
    if (!blockEl) {
      // Between blocks (the root itself): snap to the neighbouring block.
      const inChunk = node.classList && node.classList.contains('vp-chunk');
      const child = node === this.root || inChunk ? node.childNodes[offset] : null;
      if (child && child.vpBlock) return child.vpBlock.from;
      const last = this.blocks[this.blocks.length - 1];
      return last ? last.to : 0;
    }
    const blk = blockEl.vpBlock;
    const elNode = node.nodeType === 3 ? node.parentElement : node;
    const mapped = elNode.closest('[data-o]');
    if (mapped && blockEl.contains(mapped)) {
      const t = textOffset(mapped, node, offset);
      const o = +mapped.dataset.o;
      const e = +mapped.dataset.e;
      if (t === 0 && preferPrevEnd) {
        const prev = this.prevMapped(blockEl, mapped);
        if (prev && rangeText(prev, mapped) === '') return blk.from + +prev.dataset.e;
      }
      if (mapped.hasAttribute('data-l')) return blk.from + Math.min(o + t, e);
      return blk.from + (t === 0 ? o : e);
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
    if (before) return blk.from + +before.dataset.e;
    if (firstAfter) return blk.from + +firstAfter.dataset.o;
    return offset === 0 ? blk.from : blk.to;
  }

  prevMapped(blockEl, el) {
    let prev = null;
    for (const m of blockEl.querySelectorAll('[data-o]')) {
      if (m === el) return prev;
      prev = m;
    }
    return null;
  }

  // The DOM point showing source offset `pos` (caret placement after an edit).
  sourceToDom(pos) {
    const i = this.blockIndexAt(pos);
    if (i < 0) return this.root.firstChild ? { node: this.root, offset: 0 } : null;
    const blk = this.blocks[i];
    blk.el.parentNode.style.contentVisibility = 'visible';
    const rel = pos - blk.from;
    let inside = null;
    let atEnd = null;
    let atStart = null;
    let lastBefore = null;
    for (const m of blk.el.querySelectorAll('[data-o]')) {
      const o = +m.dataset.o;
      const e = +m.dataset.e;
      if (o < rel && rel < e && m.hasAttribute('data-l')) { inside = m; break; }
      if (e === rel && !atEnd) atEnd = m;
      if (o === rel && !atStart) atStart = m;
      if (e <= rel) lastBefore = m;
      if (o > rel) break;
    }
    if (inside) return pointAtText(inside, rel - +inside.dataset.o);
    const m = atEnd || atStart;
    if (m && m.tagName !== 'INPUT') return pointAtText(m, m === atEnd ? textLength(m) : 0);
    if (lastBefore && lastBefore.tagName !== 'INPUT') return pointAtText(lastBefore, textLength(lastBefore));
    return { node: blk.el, offset: rel <= 0 ? 0 : blk.el.childNodes.length };
  }

  // A DOM Range covering the source range [from, to), or null.
  sourceRange(from, to) {
    const a = this.sourceToDom(from);
    const b = this.sourceToDom(to);
    if (!a || !b) return null;
    const r = document.createRange();
    try {
      r.setStart(a.node, a.offset);
      r.setEnd(b.node, b.offset);
    } catch (_) {
      return null;
    }
    return r.collapsed ? null : r;
  }

  selectionToSource() {
    const sel = document.getSelection();
    if (!sel || !sel.rangeCount || !this.root.contains(sel.anchorNode)) return null;
    const anchor = this.domToSource(sel.anchorNode, sel.anchorOffset);
    const head = this.domToSource(sel.focusNode, sel.focusOffset);
    if (anchor === null || head === null) return null;
    return { anchor, head };
  }

  placeCaret(pos) {
    const p = this.sourceToDom(pos);
    if (!p) return;
    const sel = document.getSelection();
    this.settingSelection = true;
    sel.collapse(p.node, p.offset);
    this.settingSelection = false;
  }

  selectSource(from, to) {
    const r = this.sourceRange(from, to);
    const sel = document.getSelection();
    this.settingSelection = true;
    if (r) {
      sel.removeAllRanges();
      sel.addRange(r);
    } else {
      const p = this.sourceToDom(from);
      if (p) sel.collapse(p.node, p.offset);
    }
    this.settingSelection = false;
  }

  // --- editing ----------------------------------------------------------------

  contextAt(pos) {
    const doc = this.doc;
    const line = doc.lineAt(pos);
    const i = this.blockIndexAt(pos);
    let code = false;
    let table = false;
    if (i >= 0) {
      const p = this.sourceToDom(pos);
      const el = p && (p.node.nodeType === 3 ? p.node.parentElement : p.node);
      code = !!(el && el.closest && el.closest('code'));
      table = !!this.blocks[i].el.querySelector('table');
    }
    return { line: line.text, before: line.text.slice(0, pos - line.from), lineFrom: line.from, code, table };
  }

  onBeforeInput(e) {
    const type = e.inputType;
    if (type === 'insertCompositionText') return;
    e.preventDefault();
    if (type === 'historyUndo') return this.hooks.undo();
    if (type === 'historyRedo') return this.hooks.redo();
    if (type.startsWith('format')) return; // the application's Format menu does formatting
    const target = (e.getTargetRanges && e.getTargetRanges()[0]) || null;
    let from;
    let to;
    if (target) {
      from = this.domToSource(target.startContainer, target.startOffset);
      to = this.domToSource(target.endContainer, target.endOffset, true);
    } else {
      const s = this.selectionToSource();
      if (s) {
        from = Math.min(s.anchor, s.head);
        to = Math.max(s.anchor, s.head);
      }
    }
    if (from == null || to == null) return;
    if (to < from) [from, to] = [to, from];
    if (this.caretHint && this.caretHint.from === from && to === from) from = to = this.caretHint.pos;
    let insert = '';
    const ctx = this.contextAt(from);
    if (type === 'insertText' || type === 'insertReplacementText' || type.startsWith('insertFrom')) {
      const data = e.data ?? (e.dataTransfer && e.dataTransfer.getData('text/plain')) ?? '';
      if (!data) return;
      insert = escapeTyped(data.replace(/\r\n?/g, '\n'), ctx.before, ctx);
    } else if (type === 'insertParagraph') {
      const br = paragraphBreak(ctx.line, ctx.before, ctx);
      from += br.from;
      insert = br.insert;
    } else if (type === 'insertLineBreak') {
      insert = '\n';
    } else if (type.startsWith('delete')) {
      if (from === to) return;
    } else {
      return;
    }
    const placed = this.hooks.edit(from, to, insert, from + insert.length);
    const caret = typeof placed === 'number' ? placed : from + insert.length;
    this.flush();
    this.placeCaret(caret);
    // Enter at a block's end leaves the caret where no block shows it yet: remember the
    // source position so the next keystroke goes there.
    const shown = this.selectionToSource();
    this.caretHint = shown && shown.head !== caret ? { from: shown.head, pos: caret } : null;
  }

  onCompositionStart() {
    const s = this.selectionToSource();
    this.composing = s ? { from: Math.min(s.anchor, s.head), to: Math.max(s.anchor, s.head) } : null;
  }

  onCompositionEnd(e) {
    const c = this.composing;
    this.composing = null;
    if (!c) return;
    const ctx = this.contextAt(c.from);
    const insert = escapeTyped(e.data || '', ctx.before, ctx);
    // The composed text was written into the DOM by the input method: re-render the
    // touched block from the source after applying it there.
    const placed = this.hooks.edit(c.from, c.to, insert, c.from + insert.length);
    const i = this.blockIndexAt(c.from);
    if (i >= 0) this.blocks[i].key = null;
    this.pending = 'full';
    this.flush();
    this.placeCaret(typeof placed === 'number' ? placed : c.from + insert.length);
  }

  onClick(e) {
    const a = e.target.closest && e.target.closest('a');
    if (a) {
      e.preventDefault();
      const href = a.getAttribute('href') || '';
      if ((e.ctrlKey || e.metaKey) && /^https?:\/\//i.test(href)) this.hooks.openURL(href);
      return;
    }
    const box = e.target.closest && e.target.closest('input.task-list-item-checkbox[data-o]');
    if (box) {
      e.preventDefault();
      const blk = this.blockOf(box).vpBlock;
      const o = blk.from + +box.dataset.o;
      const checked = /x/i.test(this.doc.sliceString(o + 1, o + 2));
      this.hooks.edit(o + 1, o + 2, checked ? ' ' : 'x', null);
      this.flush();
    }
  }

  onSelectionChange() {
    if (this.settingSelection || this.composing || document.activeElement !== this.root) return;
    const s = this.selectionToSource();
    if (s) this.hooks.select(s.anchor, s.head);
  }

  // --- scroll positions (for scroll sync) ------------------------------------

  // Lays out the chunk holding a block, so its geometry is real rather than estimated.
  laidOut(blk) {
    if (blk && blk.el.parentNode && blk.el.parentNode !== this.root) blk.el.parentNode.style.contentVisibility = 'visible';
    return blk;
  }

  // The source line (fractional, 0-based) shown at the top of the pane.
  topLine() {
    const bl = this.blocks;
    const chunks = this.root.children;
    if (!bl.length || !chunks.length) return 0;
    const y = this.scroller.scrollTop + chunks[0].offsetTop;
    let lo = 0;
    let hi = chunks.length - 1;
    let c = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (chunks[mid].offsetTop <= y) {
        c = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    const chunk = chunks[c];
    chunk.style.contentVisibility = 'visible';
    let b = chunk.firstElementChild && chunk.firstElementChild.vpBlock;
    for (let el = chunk.firstElementChild; el; el = el.nextElementSibling) if (el.offsetTop <= y) b = el.vpBlock;
    if (!b) return 0;
    const next = this.laidOut(bl[bl.indexOf(b) + 1]);
    const top = b.el.offsetTop;
    const h = b.el.offsetHeight;
    if (y < top + h || !next) return b.line + Math.min(1, Math.max(0, (y - top) / Math.max(1, h))) * (b.endLine - b.line);
    // In the gap between two blocks.
    const gap = Math.max(1, next.el.offsetTop - (top + h));
    return b.endLine + Math.min(1, (y - top - h) / gap) * (next.line - b.endLine);
  }

  // The scroll offset that shows source line `line` (fractional) at the top.
  offsetForLine(line) {
    const bl = this.blocks;
    if (!bl.length) return 0;
    let lo = 0;
    let hi = bl.length - 1;
    let best = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (bl[mid].line <= line) {
        best = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    if (best < 0) return 0;
    this.laidOut(bl[best]);
    this.laidOut(bl[best + 1]);
    return Math.max(0, this.offsetInBlocks(bl, best, line) - this.root.firstElementChild.offsetTop);
  }

  offsetInBlocks(bl, best, line) {
    const b = bl[best];
    const top = b.el.offsetTop;
    const h = b.el.offsetHeight;
    if (line < b.endLine) return top + ((line - b.line) / Math.max(1, b.endLine - b.line)) * h;
    const next = bl[best + 1];
    if (!next) return top + h;
    return top + h + ((line - b.endLine) / Math.max(1, next.line - b.endLine)) * (next.el.offsetTop - top - h);
  }
}

function firstBlockEndingAtOrAfter(bl, pos) {
  let lo = 0;
  let hi = bl.length - 1;
  let ans = bl.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (bl[mid].to >= pos) {
      ans = mid;
      hi = mid - 1;
    } else lo = mid + 1;
  }
  return ans;
}

function lastBlockStartingAtOrBefore(bl, pos) {
  let lo = 0;
  let hi = bl.length - 1;
  let ans = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (bl[mid].from <= pos) {
      ans = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return ans;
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

function textLength(el) {
  return el.textContent.length;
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
