// The rendered pane: the document as top-level blocks, of which only those near the view
// (and the one holding the caret) are in the DOM; the rest are gaps of their measured or
// estimated height. Blocks are found in slices in the background and re-rendered only
// when their source changes. Edits made here are turned into edits of the exact source
// range they touch; the DOM is never the source of truth.
import { renderBlockText, wantsHighlight } from './markdown.js';
import { whenHighlighterLoads } from './highlighter.js';
import { BlockIndex, LINE_PX, blockSource } from './blocks.js';
import {
  LONG_LINE,
  longLineParts,
  longestLine,
  pieceClass,
  pieceKey,
  renderLongPart,
  renderLongParts,
  renderPiece,
} from './pieces.js';
import { elementAt, offsetInBlock, partAt, pointInBlock } from './blockmap.js';
import { LineCutter } from './linecuts.js';
import { escapeTyped, paragraphBreak } from './edit.js';
import { guard, incident } from './bridge.js';

const TASK_MS = 8; // background work per task, so a key press never waits long
const MARGIN = 0.75; // viewports kept rendered beyond each edge of the visible one
const FOLD_MIN = 8; // parts a long line needs before those out of view are folded

export class RenderedPane {
  // hooks: edit(from, to, insert, caret, userEvent) -> the caret as placed, select(anchor, head), selection() -> {anchor, head},
  // undo(), redo(), openURL(url), rendered()
  constructor(scroller, root, md, images, hooks) {
    this.scroller = scroller;
    this.root = root;
    this.md = md;
    this.images = images;
    this.hooks = hooks;
    this.index = new BlockIndex(md);
    this.doc = null;
    this.pending = null; // composed changes not yet applied to the index, or 'full'
    this.timer = 0;
    this.frame = 0;
    this.keptScrollTop = null; // where keeping the view in place last scrolled to
    this.spare = null; // a long paragraph's element an edit may keep (see drop)
    this.lineCutter = new LineCutter(); // the last long paragraph's parts, for its next edit
    this.working = false;
    this.version = 0;
    this.gaps = [];
    this.shown = new Set(); // blocks whose element is in the DOM
    this.firstEl = null; // the element of the document's first block, when shown
    this.refsKey = '{}';
    this.waitingFor = null; // {pos, keys, then} while the caret waits for text not parsed yet
    this.outOfSight = false; // keys applied where the view is not: the caret is not revealed
    this.composing = null;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => guard('render', () => this.work());
    this.wake = () => channel.port2.postMessage(0);
    root.addEventListener('beforeinput', (e) => guard('input', () => this.onBeforeInput(e)));
    root.addEventListener('keydown', (e) => guard('key', () => this.onKeyDown(e)));
    root.addEventListener('compositionstart', () => guard('input', () => this.onCompositionStart()));
    root.addEventListener('compositionend', (e) => guard('input', () => this.onCompositionEnd(e)));
    root.addEventListener('click', (e) => guard('click', () => this.onClick(e)));
    root.addEventListener('dragstart', (e) => e.preventDefault());
    document.addEventListener('selectionchange', () => guard('selection', () => this.onSelectionChange()));
    scroller.addEventListener('scroll', () => this.requestWindow(), { passive: true });
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => this.requestWindow()).observe(scroller);
  }

  get blocks() {
    return this.index.blocks;
  }

  // --- keeping up with the text -------------------------------------------------

  // Notes edits of the document (a ChangeSet) to apply later, or a full reset.
  noteChanges(changes) {
    if (this.pending === 'full' || !changes) this.pending = 'full';
    else this.pending = this.pending ? this.pending.compose(changes) : changes;
  }

  schedule(doc) {
    this.doc = doc;
    if (!this.timer) this.timer = setTimeout(() => guard('render', () => this.flush()), 0);
  }

  // As schedule, but only after the next frame (at start-up the source pane paints first).
  // A flush meanwhile (a key, a selection) does the work at once and nothing follows.
  scheduleAfterFrame(doc) {
    this.doc = doc;
    if (this.timer > 0) clearTimeout(this.timer);
    this.timer = -1;
    requestAnimationFrame(() => {
      if (this.timer === -1) this.timer = setTimeout(() => guard('render', () => this.flush()), 0);
    });
  }

  // Brings the blocks up to date with the text and the DOM up to date with the view.
  flush(doc = this.doc) {
    this.doc = doc;
    if (this.timer > 0) clearTimeout(this.timer);
    this.timer = 0;
    const pending = this.pending;
    this.pending = null;
    if (pending) {
      try {
        if (pending === 'full' || !this.index.doc) this.restart(doc);
        else {
          const refs = refCount(this.index.env);
          this.drop(this.index.applyChanges(doc, pending), true);
          // A definition typed in makes links elsewhere in view.
          if (refCount(this.index.env) !== refs) this.index.refsChanged = true;
          this.takeReferences(true);
        }
      } catch (e) {
        incident('render', { message: String(e && e.message), stack: String((e && e.stack) || '') });
        this.restart(doc);
      }
      this.version++;
    }
    this.updateWindow();
    this.dropSpare();
  }

  restart(doc) {
    this.drop(this.index.blocks);
    this.index.reset(doc);
    this.measureWidth();
    this.screenReady = false;
    // What the view shows first is parsed at once; the rest follows in the background.
    this.parseUntil(() => this.index.top(this.blocks.length) > this.viewBottom(), 30);
    this.refsKey = JSON.stringify(this.index.env.references || {});
  }

  // With `keepLong`, the element of a paragraph with a very long line stays in place as
  // `spare`, for the paragraph the edit made of it (see makeLongParagraph).
  drop(blocks, keepLong = false) {
    for (const b of blocks) {
      if (b.el) {
        if (keepLong && b.el.vpParts && b.el.parentNode === this.root) {
          this.dropSpare();
          this.spare = b.el;
        } else b.el.remove();
        b.el.vpBlock = null;
        b.el = null;
        b.elKey = null;
      }
      this.shown.delete(b);
    }
  }

  dropSpare() {
    if (this.spare && !this.spare.vpBlock) this.spare.remove();
    this.spare = null;
  }

  // Runs parse slices until `enough()` or the time is up; true when enough.
  parseUntil(enough, ms) {
    const t0 = performance.now();
    while (!enough()) {
      if (!this.index.step() || performance.now() - t0 > ms) return enough();
    }
    return true;
  }

  // One background task: a few slices of parsing, then the view if they reached it.
  work() {
    this.working = false;
    if (this.pending) this.flush();
    if (!this.visible()) return;
    const before = this.blocks.length;
    const wasDone = this.index.done;
    const t0 = performance.now();
    while (this.index.busy && performance.now() - t0 < TASK_MS) this.index.step();
    const grew = this.blocks.length !== before;
    if (this.index.dropped.length) this.drop(this.index.takeDropped());
    if (this.index.restyled) {
      this.index.restyled = false;
      this.rerenderShown();
    }
    // New blocks far below the view change only the height of what is not shown yet.
    const nearView = grew && this.index.top(before) < this.viewBottom();
    const refsChanged = this.takeReferences(wasDone);
    if (nearView || refsChanged || !this.screenReady || (this.index.done && !wasDone)) this.updateWindow();
    else {
      if (grew && performance.now() - (this.gapsSizedAt || 0) > 250) {
        this.gapsSizedAt = performance.now();
        this.sizeGaps();
      }
      this.kick();
    }
    this.resumeWaiting();
  }

  // After the passes found reference definitions anew: renders the blocks in view again
  // when the definitions differ from those they were rendered with.
  takeReferences(wasDone) {
    const maybe = this.index.refsChanged || (!wasDone && this.index.done);
    this.index.refsChanged = false;
    if (!maybe || JSON.stringify(this.index.env.references || {}) === this.refsKey) return false;
    this.rerenderShown();
    return true;
  }

  // Runs every pass to its end at once (tests compare the result with a full parse).
  finish() {
    if (this.pending) this.flush();
    const wasDone = this.index.done;
    while (this.index.step());
    this.takeReferences(wasDone);
    this.updateWindow();
  }

  kick() {
    if (this.working || !this.index.busy || !this.visible()) return;
    this.working = true;
    this.wake();
  }

  // --- the window of blocks in the DOM ------------------------------------------

  visible() {
    return this.scroller.clientHeight > 0;
  }

  base() {
    return this.root.offsetTop + (parseFloat(getComputedStyle(this.root).paddingTop) || 0);
  }

  viewBottom() {
    const h = this.scroller.clientHeight || 800;
    return this.scroller.scrollTop + h * (1 + MARGIN);
  }

  measureWidth() {
    const w = this.root.clientWidth;
    if (w > 0) this.index.charsPerLine = Math.max(20, (w - 72) / 8.4);
  }

  requestWindow() {
    if (!this.frame) this.frame = requestAnimationFrame(() => guard('render', () => this.updateWindow()));
  }

  updateWindow() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (!this.index.doc || !this.visible()) return;
    const ix = this.index;
    for (let round = 0; round < 4; round++) {
      const H = this.scroller.clientHeight;
      const y = this.scroller.scrollTop;
      const n = this.blocks.length;
      const a = Math.max(0, ix.indexAtY(y - H * MARGIN));
      const b = Math.min(n, ix.indexAtY(y + H * (1 + MARGIN)) + 1);
      const want = [];
      for (let i = a; i < b; i++) want.push(i);
      for (const p of this.pins()) if (p < a || p >= b) want.push(p);
      want.sort((p, q) => p - q);
      const anchor = ix.indexAtY(y);
      const anchorOffset = anchor >= 0 ? y - ix.top(anchor) : 0;
      this.reconcile(want);
      let changedFrom = Infinity;
      for (const i of want) {
        const blk = this.blocks[i];
        const h = blk.el.offsetHeight;
        if (Math.abs(h - blk.h) > 0.5) {
          blk.h = h;
          changedFrom = Math.min(changedFrom, i);
        }
      }
      if (changedFrom !== Infinity) ix.invalidate(changedFrom);
      this.sizeGaps();
      const unfolded = this.foldParts();
      if (changedFrom === Infinity && !unfolded) break;
      // Keep what is at the top of the view in place while heights above it become real.
      if (anchor >= 0 && changedFrom < anchor) {
        this.scroller.scrollTop = ix.top(anchor) + anchorOffset;
        this.keptScrollTop = this.scroller.scrollTop;
      }
    }
    this.screenReady = true;
    this.hooks.rendered && this.hooks.rendered();
    this.kick();
  }

  // A paragraph of one huge line keeps all its parts in the DOM; only those near the view or
  // the selection are laid out. The others are folded: they keep the height they had (or an
  // estimate, until first laid out) and are skipped by the engine's layout, painting and text
  // walks: on every key WebKitGTK reads the whole text of the editable pane for the input
  // method, 0.5 s a key in a 5 MB line. Whether any part was laid out anew.
  foldParts() {
    const H = this.scroller.clientHeight;
    const box = this.scroller.getBoundingClientRect();
    const sel = document.getSelection();
    const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    let folding = false;
    let unfolded = false;
    for (const blk of this.shown) {
      const el = blk.el;
      if (!el || !el.vpParts || el.vpParts.length < FOLD_MIN) continue;
      folding = true;
      const parts = el.firstChild.children;
      const n = parts.length;
      // The first part ending below `y` (parts are in order down the page).
      const firstBelow = (y) => {
        let lo = 0;
        let hi = n;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (parts[mid].getBoundingClientRect().bottom <= y) lo = mid + 1;
          else hi = mid;
        }
        return lo;
      };
      const a = firstBelow(box.top - H * MARGIN);
      let z = a;
      while (z < n && parts[z].getBoundingClientRect().top < box.bottom + H * MARGIN) z++;
      const open = [[a, z]];
      // The parts the selection runs through (all of them for a selection from outside the
      // paragraph, as Select All makes), and one on each side for the caret to move to.
      if (range && range.intersectsNode(el.firstChild)) {
        const first = boundaryPart(el, range.startContainer, range.startOffset, false);
        const last = boundaryPart(el, range.endContainer, range.endOffset, true);
        open.push([first - 1, last + 2]);
      }
      const wanted = (k) => open.some(([from, to]) => k >= from && k < to);
      // What is at the top of the view stays in place as parts above it get their real height.
      const anchor = parts[firstBelow(box.top)];
      const anchorTop = anchor ? anchor.getBoundingClientRect().top : 0;
      const fold = [];
      const unfold = [];
      for (let k = 0; k < n; k++) {
        const folded = parts[k].classList.contains('vp-folded');
        if (!folded) this.fillPart(parts[k]);
        if (wanted(k) === folded) (folded ? unfold : fold).push(k);
      }
      const heights = fold.map((k) => parts[k].offsetHeight);
      const width = el.firstChild.clientWidth;
      fold.forEach((k, i) => {
        parts[k].vpFold = { h: heights[i], width };
        foldPart(parts[k], heights[i]);
      });
      if (heights.length) {
        const chars = fold.reduce((sum, k) => sum + el.vpParts[k].length, 0);
        this.pxPerChar = heights.reduce((sum, h) => sum + h, 0) / Math.max(1, chars);
      }
      for (const k of unfold) this.unfoldParts(parts, k, k + 1);
      unfolded ||= unfold.length > 0;
      // A part folded at another width wraps its lines elsewhere now: its height scales.
      if (el.vpFoldWidth !== undefined && el.vpFoldWidth !== width && width > 0) {
        for (const part of parts) {
          if (part.vpFold && part.classList.contains('vp-folded'))
            foldPart(part, Math.round((part.vpFold.h * part.vpFold.width) / width));
        }
      }
      el.vpFoldWidth = width;
      if (anchor && unfold.length) {
        const moved = anchor.getBoundingClientRect().top - anchorTop;
        if (Math.abs(moved) > 0.5) this.scroller.scrollTop += moved;
      }
    }
    this.folding = folding;
    return unfolded;
  }

  // Blocks that stay in the DOM wherever the view is: those holding the selection.
  pins() {
    if (document.activeElement !== this.root || !this.hooks.selection) return [];
    const s = this.hooks.selection();
    const out = [];
    const add = (i) => i >= 0 && i < this.blocks.length && !out.includes(i) && out.push(i);
    for (const pos of [s.anchor, s.head]) {
      if (pos < this.index.parsedTo || this.index.done) add(this.index.indexAt(pos));
    }
    // The DOM selection may be ahead of the source's (its change event comes later).
    const sel = document.getSelection();
    for (const node of sel && sel.rangeCount ? [sel.anchorNode, sel.focusNode] : []) {
      const el = this.root.contains(node) && this.blockOf(node);
      if (el && el.vpBlock) add(this.index.indexAt(el.vpBlock.from));
    }
    return out;
  }

  // Puts exactly the blocks `want` (ascending indices) in the DOM, with gaps between.
  // A gap that stays between the same elements is kept, so a window that did not change
  // touches no node and an edited block does not replace the gap after it: a new gap made
  // the browser lay out and repaint everything after it on every key press.
  reconcile(want) {
    const bl = this.blocks;
    const staying = new Set();
    for (const i of want) if (bl[i].el && bl[i].el.parentNode === this.root) staying.add(bl[i].el);
    const nodes = [];
    const used = new Set();
    let g = 0;
    let anchor = null; // the last node of `nodes` that is in the DOM and stays there
    this.gaps = [];
    const gap = (from, to) => {
      // The first gap after the anchor, unless a staying node comes first.
      let el = null;
      for (let c = anchor ? anchor.nextSibling : this.root.firstChild; c; c = c.nextSibling) {
        if (c.vpFrom !== undefined) {
          if (!used.has(c)) el = c;
          break;
        }
        if (staying.has(c)) break;
      }
      if (!el) {
        el = document.createElement('div');
        el.className = 'vp-gap';
        el.contentEditable = 'false';
        el.vpHeight = -1;
      } else {
        anchor = el;
      }
      used.add(el);
      this.gaps[g++] = el;
      el.vpFrom = from;
      el.vpTo = to;
      nodes.push(el);
    };
    let prev = -1;
    const keep = new Set();
    for (const i of want) {
      if (i > prev + 1) gap(prev + 1, i);
      const blk = bl[i];
      if (!blk.el) {
        this.makeElement(blk);
        if (blk.el.parentNode === this.root) staying.add(blk.el); // a long paragraph's, kept
      }
      if (staying.has(blk.el)) anchor = blk.el;
      keep.add(blk);
      nodes.push(blk.el);
      prev = i;
    }
    if (prev < bl.length - 1 || !this.index.done || !want.length) gap(prev + 1, bl.length);
    this.gapCount = g;
    // Blocks that stay are never moved (moving one would drop the selection inside it):
    // the others go first, then the new ones are put between them.
    const wanted = new Set(nodes);
    for (let c = this.root.firstChild; c;) {
      const next = c.nextSibling;
      if (!wanted.has(c)) c.remove();
      c = next;
    }
    let cur = this.root.firstChild;
    for (const node of nodes) {
      if (node === cur) cur = cur.nextSibling;
      else this.root.insertBefore(node, cur);
    }
    const first = want[0] === 0 ? bl[0].el : null;
    if (first !== this.firstEl) {
      if (this.firstEl) this.firstEl.classList.remove('vp-first');
      if (first) first.classList.add('vp-first');
      this.firstEl = first;
    }
    for (const blk of this.shown) {
      if (keep.has(blk) || !blk.el) continue;
      blk.el.vpBlock = null;
      blk.el = null;
      blk.elKey = null;
    }
    this.shown = keep;
  }

  sizeGaps() {
    const ix = this.index;
    const n = this.blocks.length;
    const total = ix.totalHeight();
    for (let k = 0; k < this.gapCount; k++) {
      const el = this.gaps[k];
      const top = ix.top(el.vpFrom);
      const bottom = el.vpTo >= n ? total : ix.top(el.vpTo);
      const h = Math.max(0, bottom - top);
      if (h !== el.vpHeight) {
        el.vpHeight = h;
        el.style.height = `${h}px`;
      }
    }
  }

  makeElement(blk) {
    const text = blockSource(this.index.doc, blk);
    const long =
      !blk.group && blk.kind === 'paragraph_open' && text.length > LONG_LINE && longestLine(text) > LONG_LINE;
    if (long) {
      try {
        this.makeLongParagraph(blk, text);
        return;
      } catch (e) {
        incident('render', { message: String(e && e.message), line: blk.line });
        this.dropSpare();
      }
    }
    const el = document.createElement('div');
    el.className = 'vp-block';
    try {
      let html;
      if (blk.group) {
        // A piece of a long block, joined to the pieces around it by the style sheet.
        el.className += pieceClass(blk);
        html = renderPiece(this.md, blk, text, this.index.env);
      } else if (long) html = renderLongParts(this.md, longLineParts(text), this.index.env);
      else html = renderBlockText(this.md, text, this.index.env);
      el.innerHTML = html;
      if (blk.group || long) keepPartEnds(el);
      if (wantsHighlight(html)) whenHighlighterLoads(() => this.rerenderShown());
    } catch (e) {
      incident('render', { message: String(e && e.message), line: blk.line });
      const pre = document.createElement('pre');
      pre.textContent = text;
      el.replaceChildren(pre);
    }
    el.vpBlock = blk;
    blk.el = el;
    blk.elKey = blk.group ? pieceKey(blk, text) : text;
    this.images.attach(el);
  }

  // A paragraph with a line of many kilobytes shows in parts cut at spaces. An edit keeps the
  // element it had (the spare) and the parts whose text did not change: a key renders one
  // part and lays out one, where rendering the paragraph again took most of a second a key
  // at a megabyte.
  makeLongParagraph(blk, text) {
    const parts = longLineParts(text, this.lineCutter);
    const env = this.index.env;
    let el = this.spare;
    this.spare = null;
    const old = el && el.vpParts;
    if (old && el.firstChild.children.length === old.length) {
      const p = el.firstChild;
      let a = 0;
      while (a < old.length && a < parts.length && old[a] === parts[a].text) a++;
      let z = 0;
      while (z < old.length - a && z < parts.length - a && old[old.length - 1 - z] === parts[parts.length - 1 - z].text)
        z++;
      const made = parts.slice(a, parts.length - z);
      let fresh;
      if (made.length >= FOLD_MIN) {
        // Many parts made anew (two long lines joined, a paste) are rendered when shown.
        fresh = document.createDocumentFragment();
        for (const q of made) fresh.appendChild(this.emptyPart(q));
      } else {
        const box = document.createElement('template');
        box.innerHTML = made.map((q) => renderLongPart(this.md, q, env)).join('');
        fresh = box.content;
        this.images.attach(fresh);
        keepPartEnds(fresh);
      }
      const kids = [...p.children];
      for (let k = a; k < old.length - z; k++) kids[k].remove();
      p.insertBefore(fresh, kids[old.length - z] || null);
      // The parts after the edit moved in the source.
      for (let k = parts.length - z; k < parts.length; k++) {
        const part = p.children[k];
        if (+part.dataset.b !== parts[k].from) part.dataset.b = String(parts[k].from);
      }
    } else {
      if (el) el.remove();
      el = document.createElement('div');
      el.className = 'vp-block';
      if (parts.length >= FOLD_MIN) {
        // Built folded and empty, at estimated heights: the view then renders and lays out
        // only the parts it shows.
        const p = document.createElement('p');
        for (const q of parts) p.appendChild(this.emptyPart(q));
        el.appendChild(p);
        this.folding = true;
      } else {
        el.innerHTML = renderLongParts(this.md, parts, env);
        this.images.attach(el);
        keepPartEnds(el);
      }
    }
    // Only an element that holds exactly these parts can be kept by the next edit.
    const shown = el.firstChild && el.firstChild.children;
    el.vpParts =
      shown && shown.length === parts.length && [...shown].every((c) => c.classList.contains('vp-part'))
        ? parts.map((q) => q.text)
        : null;
    el.vpBlock = blk;
    blk.el = el;
    blk.elKey = text;
  }

  // Renders the blocks in view again (reference definitions changed, the highlighter came).
  rerenderShown() {
    this.refsKey = JSON.stringify(this.index.env.references || {});
    for (const blk of this.shown) {
      if (!blk.el) continue;
      const old = blk.el;
      this.makeElement(blk);
      old.replaceWith(blk.el);
    }
    this.requestWindow();
  }

  // Makes block `i` part of the DOM now (selection and find need its nodes).
  ensureShown(i) {
    const blk = this.blocks[i];
    if (blk && !blk.el) {
      const want = [...this.shown].map((b) => this.index.indexAt(b.from)).filter((k) => k >= 0 && k !== i);
      want.push(i);
      want.sort((p, q) => p - q);
      this.reconcile(want);
      this.sizeGaps();
    }
    return blk;
  }

  // Whether source offset `pos` lies in blocks found so far; parses a little more if not.
  reachable(pos, ms = 20) {
    return this.parseUntil(() => this.index.done || pos < this.index.parsedTo, ms);
  }

  // --- source <-> DOM positions ----------------------------------------------

  blockOf(node) {
    for (let n = node; n && n !== this.root; n = n.parentNode) if (n.vpBlock) return n;
    return null;
  }

  // The source offset of a DOM point, or null when it is outside the document.
  domToSource(node, offset, preferPrevEnd = false) {
    if (!this.root.contains(node)) return null;
    const blockEl = this.blockOf(node);
    if (!blockEl) {
      // Between blocks or in a gap: snap to the neighbouring block.
      const child = node === this.root ? node.childNodes[offset] : node;
      if (child && child.vpBlock) return child.vpBlock.from;
      if (child && child.vpFrom !== undefined) {
        const b = this.blocks[child.vpFrom];
        return b ? b.from : this.index.doc.length;
      }
      return this.index.doc.length;
    }
    const blk = blockEl.vpBlock;
    return blk.from + offsetInBlock(blockEl, blk.to - blk.from, node, offset, preferPrevEnd);
  }

  // The DOM point showing source offset `pos`; with `render` false, null when its block
  // is not in the DOM.
  sourceToDom(pos, render = true) {
    const i = this.index.indexAt(pos);
    if (i < 0) return this.root.firstChild && render ? { node: this.root, offset: 0 } : null;
    const blk = render ? this.ensureShown(i) : this.blocks[i];
    if (!blk.el) return null;
    const rel = pos - blk.from;
    if (blk.el.vpParts) {
      const parts = blk.el.firstChild.children;
      const k = partAt(parts, rel);
      // A caret or a range end needs its part laid out (and the parts beside it, to move to);
      // a part not yet rendered has no point to give otherwise.
      if (render) this.unfoldParts(parts, k - 1, k + 2);
      else if (parts[k].vpText !== undefined) return null;
    }
    return pointInBlock(blk.el, rel);
  }

  // A part of a long line not rendered yet, folded at a height estimated from its length.
  emptyPart(q) {
    const part = document.createElement('span');
    part.className = 'vp-part';
    part.dataset.b = String(q.from);
    part.vpText = q.text;
    foldPart(part, Math.ceil(q.text.length * (this.pxPerChar || LINE_PX / this.index.charsPerLine)));
    return part;
  }

  // Lays out parts [from, to) of a long line, rendering those never shown.
  unfoldParts(parts, from, to) {
    for (let k = Math.max(0, from); k < to && k < parts.length; k++) {
      this.fillPart(parts[k]);
      parts[k].classList.remove('vp-folded');
    }
  }

  // A long line's parts are rendered when first laid out: a 5 MB line of prose with marks
  // holds some 460,000 nodes, and building and styling all of them took seconds before the
  // pane first showed.
  fillPart(part) {
    const text = part.vpText;
    if (text === undefined) return;
    part.vpText = undefined;
    const box = document.createElement('template');
    box.innerHTML = renderLongPart(this.md, { from: +part.dataset.b, text }, this.index.env);
    part.replaceChildren(...box.content.firstChild.childNodes);
    keepPartEnd(part);
    this.images.attach(part);
  }

  // A DOM Range covering the source range [from, to), or null.
  sourceRange(from, to, render = true) {
    const a = this.sourceToDom(from, render);
    const b = a && this.sourceToDom(to, render);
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
    this.selectSource(pos, pos);
  }

  selectSource(from, to) {
    if (this.pending) this.flush();
    if (!this.reachable(Math.max(from, to))) {
      this.waitFor(Math.max(from, to), () => this.selectSource(from, to));
      return;
    }
    // A DOM range runs forwards; a selection made backwards (Shift+Ctrl+Home) keeps its anchor.
    const r = from === to ? null : this.sourceRange(Math.min(from, to), Math.max(from, to));
    const sel = document.getSelection();
    this.settingSelection = true;
    try {
      if (r && from > to) {
        sel.setBaseAndExtent(r.endContainer, r.endOffset, r.startContainer, r.startOffset);
      } else if (r) {
        sel.removeAllRanges();
        sel.addRange(r);
      } else {
        const p = this.sourceToDom(from);
        if (p) sel.collapse(p.node, p.offset);
      }
    } finally {
      this.settingSelection = false;
    }
    this.revealCaret();
  }

  // Scrolls the caret into view when it is outside it.
  revealCaret() {
    if (this.outOfSight) return;
    const sel = document.getSelection();
    if (!sel || !sel.rangeCount || document.activeElement !== this.root) return;
    let rect = sel.getRangeAt(0).getBoundingClientRect();
    if (!rect.height && !rect.top) {
      const el = elementAt(sel.focusNode);
      if (!el) return;
      rect = el.getBoundingClientRect();
    }
    const box = this.scroller.getBoundingClientRect();
    if (rect.top < box.top) this.scroller.scrollTop += rect.top - box.top - 20;
    else if (rect.bottom > box.bottom) this.scroller.scrollTop += rect.bottom - box.bottom + 20;
  }

  // Scrolls source range [from, to) to the middle of the view; its DOM range, or null.
  revealRange(from, to) {
    if (this.pending) this.flush();
    if (!this.reachable(from, 200)) {
      this.waitFor(from, () => this.revealRange(from, to));
      return null;
    }
    const i = this.index.indexAt(from);
    if (i < 0) return null;
    const H = this.scroller.clientHeight;
    this.scroller.scrollTop = Math.max(0, this.index.top(i) - H / 3);
    this.updateWindow();
    const r = this.sourceRange(from, to);
    if (r) {
      const rect = r.getBoundingClientRect();
      const box = this.scroller.getBoundingClientRect();
      if (rect.top < box.top + 40 || rect.bottom > box.bottom - 40) {
        this.scroller.scrollTop += rect.top - box.top - box.height / 2;
        this.updateWindow();
      }
    }
    return this.sourceRange(from, to);
  }

  // Holds keys until the text at `pos` has been parsed, then runs `then` and replays them.
  waitFor(pos, then) {
    this.waitingFor = { pos, then, keys: this.waitingFor ? this.waitingFor.keys : [] };
    this.kick();
  }

  resumeWaiting() {
    const w = this.waitingFor;
    if (!w || !(this.index.done || w.pos < this.index.parsedTo)) return;
    this.waitingFor = null;
    w.then();
    for (const key of w.keys) this.replayKey(key);
  }

  // Parses as far as the wait needs now and applies the keys held for it, before a click or a
  // command: the wait can last seconds in a large document, and the keys would then follow
  // the click's caret or the command. Nothing scrolls, so a click still lands on what was
  // under the pointer.
  finishWaiting() {
    const w = this.waitingFor;
    if (!w) return;
    this.reachable(w.pos, Infinity);
    this.waitingFor = null;
    this.outOfSight = true;
    try {
      for (const key of w.keys) this.replayKey(key);
    } finally {
      this.outOfSight = false;
    }
  }

  // --- editing ----------------------------------------------------------------

  contextAt(pos) {
    const doc = this.index.doc;
    const line = doc.lineAt(pos);
    const i = this.index.indexAt(pos);
    let code = false;
    let table = false;
    if (i >= 0) {
      const p = this.sourceToDom(pos);
      const el = p && elementAt(p.node);
      code = !!(el && el.closest('code'));
      // A paragraph holds no table (and one of megabytes is slow to search).
      const blk = this.blocks[i];
      table = blk.kind !== 'paragraph_open' && !!(blk.el && blk.el.querySelector('table'));
    }
    return { line: line.text, before: line.text.slice(0, pos - line.from), lineFrom: line.from, code, table };
  }

  // The source range an input event acts on: its target range, else the selection, else
  // the caret the source pane holds (a failure to map never sends text elsewhere).
  inputRange(e) {
    try {
      const target = (e.getTargetRanges && e.getTargetRanges()[0]) || null;
      let from;
      let to;
      if (target) {
        from = this.domToSource(target.startContainer, target.startOffset);
        to = this.domToSource(target.endContainer, target.endOffset, true);
        if (from !== null && to !== null) [from, to] = this.joinRange(target, from, to);
      } else {
        const s = this.selectionToSource();
        if (s) [from, to] = [s.anchor, s.head];
      }
      if (from != null && to != null) return from <= to ? [from, to] : [to, from];
    } catch (err) {
      incident('input', { message: String(err && err.message), stack: String((err && err.stack) || '') });
    }
    const s = this.hooks.selection();
    return [Math.min(s.anchor, s.head), Math.max(s.anchor, s.head)];
  }

  // From the end of one paragraph, item or heading into the next (Backspace at one's start,
  // Delete at one's end): only what lies between their texts goes, not the marks that close
  // the one (`**`, a link's target) or open the other (a list item's marker does go).
  joinRange(target, from, to) {
    const a = this.blockOf(target.startContainer);
    const b = this.blockOf(target.endContainer);
    if (!a || !b || !joinsText(a.vpBlock) || !joinsText(b.vpBlock)) return [from, to];
    const boxA = textBox(target.startContainer, a);
    const boxB = textBox(target.endContainer, b);
    if (boxA === boxB) return [from, to];
    const doc = this.index.doc;
    let joinFrom = from;
    let joinTo = to;
    if (nothingShown(boxA, target.startContainer, target.startOffset, true)) joinFrom = doc.lineAt(from).to;
    if (nothingShown(boxB, target.endContainer, target.endOffset, false)) {
      // The line of the other's first text (a point at its very start maps to the end of the
      // text before it).
      const first = boxB.querySelector('[data-o]');
      const end = first ? this.domToSource(first, 0) : null;
      if (end !== null) joinTo = textStart(doc, doc.lineAt(end).from);
    }
    return joinFrom <= joinTo ? [joinFrom, joinTo] : [from, to];
  }

  // Backspace or Delete at a block's edge into a code block, a table or an HTML block would
  // pull the fence, pipes or tags into the other block's text (and an unclosed fence takes
  // the rest of the document): the caret goes across instead. A rule goes whole. Returns
  // { caret }, a range { from, to } to delete, or null to delete [from, to) as mapped.
  acrossBlocks(e, from, to) {
    const sel = document.getSelection();
    if (!/^delete.*(Backward|Forward)$/.test(e.inputType) || !sel || !sel.isCollapsed) return null;
    const target = e.getTargetRanges && e.getTargetRanges()[0];
    const a = target && this.blockOf(target.startContainer);
    const b = target && this.blockOf(target.endContainer);
    if (!a || !b || a === b) return null;
    const kindOf = (el) => (el.vpBlock.group ? el.vpBlock.group.kind : el.vpBlock.kind);
    if ([a, b].some((el) => KEEPS_ITS_MARKS.includes(kindOf(el))))
      return { caret: e.inputType.endsWith('Backward') ? from : to };
    const rule = kindOf(a) === 'hr' ? a.vpBlock : kindOf(b) === 'hr' ? b.vpBlock : null;
    if (!rule) return null;
    const next = this.blocks[this.index.indexAt(rule.from) + 1];
    return { from: rule.from, to: next ? next.from : this.index.doc.length };
  }

  onBeforeInput(e) {
    const type = e.inputType;
    if (type === 'insertCompositionText') return;
    e.preventDefault();
    if (type === 'historyUndo') return this.hooks.undo();
    if (type === 'historyRedo') return this.hooks.redo();
    if (type.startsWith('format')) return; // the application's Format menu does formatting
    if (this.pending) this.flush();
    let [from, to] = this.inputRange(e);
    const across = this.acrossBlocks(e, from, to);
    if (across && across.caret !== undefined) {
      this.hooks.select(across.caret, across.caret);
      this.placeCaret(across.caret);
      return;
    }
    if (across) [from, to] = [across.from, across.to];
    if (this.caretHint && this.caretHint.from === from && to === from) from = to = this.caretHint.pos;
    const data = e.data ?? (e.dataTransfer && e.dataTransfer.getData('text/plain')) ?? '';
    this.applyInput(type, data, from, to);
  }

  applyInput(type, data, from, to) {
    let insert = '';
    const ctx = this.contextAt(from);
    if (type === 'insertText' || type === 'insertReplacementText' || type.startsWith('insertFrom')) {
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
    // The source may write the edit a little differently (a "\r\n" kept whole).
    const placed = this.hooks.edit(from, to, insert, from + insert.length, userEventOf(type));
    const caret = typeof placed === 'number' ? placed : from + insert.length;
    this.flush();
    this.placeCaret(caret);
    // Enter at a block's end leaves the caret where no block shows it yet: remember the
    // source position so the next keystroke goes there.
    const shown = this.selectionToSource();
    this.caretHint = shown && shown.head !== caret ? { from: shown.head, pos: caret } : null;
  }

  onKeyDown(e) {
    if (this.waitingFor) {
      // The caret's text is not in place yet: keep the key for when it is.
      if (!['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].includes(e.key)) {
        e.preventDefault();
        this.waitingFor.keys.push(e);
      }
      return;
    }
    // The DOM holds only part of the document: the ends of the document are the source's.
    if ((e.key === 'End' || e.key === 'Home') && e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      this.jump(e.key === 'End' ? this.index.doc.length : 0, e.shiftKey);
    }
  }

  jump(pos, extend) {
    const s = this.hooks.selection();
    const anchor = extend ? s.anchor : pos;
    this.hooks.select(anchor, pos);
    this.scroller.scrollTop = pos === 0 ? 0 : this.scroller.scrollHeight;
    this.selectSource(anchor, pos);
  }

  // A key held while the caret waited, applied as it would have been.
  replayKey(e) {
    if (this.waitingFor) {
      this.waitingFor.keys.push(e);
      return;
    }
    if (this.pending) this.flush();
    const s = this.hooks.selection();
    const from = Math.min(s.anchor, s.head);
    const to = Math.max(s.anchor, s.head);
    const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
    if (plain && [...e.key].length === 1) this.applyInput('insertText', e.key, from, to);
    else if (plain && e.key === 'Enter')
      this.applyInput(e.shiftKey ? 'insertLineBreak' : 'insertParagraph', '', from, to);
    else if (plain && (e.key === 'Backspace' || e.key === 'Delete')) {
      const len = this.index.doc.length;
      if (from !== to) this.applyInput('deleteContent', '', from, to);
      else if (e.key === 'Backspace' && from > 0) this.applyInput('deleteContentBackward', '', from - 1, from);
      else if (e.key === 'Delete' && to < len) this.applyInput('deleteContentForward', '', to, to + 1);
    } else if ((e.key === 'End' || e.key === 'Home') && e.ctrlKey) {
      this.jump(e.key === 'End' ? this.index.doc.length : 0, e.shiftKey);
    } else if (plain && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      const pos = Math.max(0, Math.min(this.index.doc.length, s.head + (e.key === 'ArrowLeft' ? -1 : 1)));
      this.hooks.select(e.shiftKey ? s.anchor : pos, pos);
      this.placeCaret(pos);
    } else if (plain && LINE_MOVES[e.key]) {
      this.moveAsTheKeyWould(LINE_MOVES[e.key], e.shiftKey, s);
    } else if (plain && (e.key === 'PageDown' || e.key === 'PageUp')) {
      this.movePage(e.key === 'PageDown' ? 1 : -1, e.shiftKey, s);
    }
  }

  // Page Up and Down have no Selection.modify step: the view scrolls by a page less a little
  // overlap, and the caret goes to the point that was under it before the scroll.
  movePage(direction, extend, s) {
    this.selectSource(s.anchor, s.head);
    if (this.waitingFor) return;
    const sel = document.getSelection();
    if (!sel || !sel.rangeCount) return;
    let rect = sel.getRangeAt(0).getBoundingClientRect();
    if (!rect.height) {
      const el = elementAt(sel.focusNode);
      if (!el) return;
      rect = el.getBoundingClientRect();
    }
    const step = direction * Math.max(1, this.scroller.clientHeight - PAGE_OVERLAP);
    const before = this.scroller.scrollTop;
    this.scroller.scrollTop = before + step;
    this.updateWindow();
    // Where the view could not scroll as far (an end of the document), the caret goes on.
    const box = this.scroller.getBoundingClientRect();
    const rest = step - (this.scroller.scrollTop - before);
    const y = Math.min(box.bottom - 1, Math.max(box.top + 1, rect.top + rect.height / 2 + rest));
    const range = document.caretRangeFromPoint(Math.max(box.left + 1, rect.left), y);
    let pos =
      range && this.root.contains(range.startContainer)
        ? this.domToSource(range.startContainer, range.startOffset)
        : null;
    if (pos === null) return;
    if (rest !== 0 && Math.abs(rest) >= box.height / 2) pos = direction > 0 ? this.index.doc.length : 0;
    this.hooks.select(extend ? s.anchor : pos, pos);
    this.selectSource(extend ? s.anchor : pos, pos);
  }

  // Up, Down, Home and End go by the lines the pane shows, which only the engine knows: the
  // DOM selection is moved as the key would move it and read back at once, before the next key.
  moveAsTheKeyWould([direction, granularity], extend, s) {
    this.selectSource(s.anchor, s.head);
    if (this.waitingFor) return;
    const sel = document.getSelection();
    this.settingSelection = true;
    try {
      sel.modify(extend ? 'extend' : 'move', direction, granularity);
    } finally {
      this.settingSelection = false;
    }
    const moved = this.selectionToSource();
    if (moved) this.hooks.select(moved.anchor, moved.head);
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
    // The composed text was written into the DOM by the input method: render the touched
    // block again from the source after applying it there.
    const i = this.index.indexAt(c.from);
    const blk = i >= 0 ? this.blocks[i] : null;
    const placed = this.hooks.edit(c.from, c.to, insert, c.from + insert.length, 'input.type');
    if (blk && blk.el) this.drop([blk]);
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
      const checked = /x/i.test(this.index.doc.sliceString(o + 1, o + 2));
      this.hooks.edit(o + 1, o + 2, checked ? ' ' : 'x', null);
      this.flush();
    }
  }

  onSelectionChange() {
    if (this.settingSelection || this.composing || document.activeElement !== this.root) return;
    // Map with blocks that match the text (a point in a block just re-rendered maps to nothing).
    if (this.pending) this.flush();
    const s = this.selectionToSource();
    // The caret just placed where no block shows it yet (a space typed at a block's end)
    // stays where the source has it: moving it would also end the undo step.
    const h = this.caretHint;
    if (s && h && s.anchor === h.from && s.head === h.from && this.hooks.selection().head === h.pos) return;
    if (s) this.hooks.select(s.anchor, s.head);
    // The parts laid out follow the caret; a caret among laid-out parts needs no pass.
    if (this.folding && nearFolded(document.getSelection())) this.requestWindow();
  }

  // --- scroll positions (for scroll sync) ------------------------------------

  // The source line (fractional, 0-based) shown at the top of the pane.
  topLine() {
    if (this.pending) this.flush();
    return this.index.lineAtY(this.scroller.scrollTop);
  }

  // The scroll offset that shows source line `line` (fractional) at the top.
  offsetForLine(line) {
    if (this.pending) this.flush();
    return Math.max(0, this.index.yForLine(line));
  }
}

// The index of the part of long paragraph `el` holding `node`, or -1.
function partIndex(el, node) {
  const elNode = elementAt(node);
  const part = elNode && elNode.closest('.vp-part');
  return part && part.parentNode === el.firstChild ? Array.prototype.indexOf.call(el.firstChild.children, part) : -1;
}

// The part of long paragraph `el` at a boundary point of a range running through it: the
// part holding the point, the part beside a point between parts, or the first or last part
// for a point outside the paragraph.
function boundaryPart(el, node, offset, end) {
  const k = partIndex(el, node);
  if (k >= 0) return k;
  const n = el.firstChild.children.length;
  if (node === el.firstChild) return Math.min(n - 1, Math.max(0, end ? offset - 1 : offset));
  return end ? n - 1 : 0;
}

// Whether a selection may need folded parts laid out: a range, or a caret in a long
// paragraph whose part or a part beside it is folded.
function nearFolded(sel) {
  if (!sel || !sel.rangeCount) return false;
  if (!sel.isCollapsed) return true;
  const elNode = elementAt(sel.anchorNode);
  if (!elNode) return false;
  const part = elNode.closest('.vp-part');
  if (!part) return !!(elNode.parentNode && elNode.parentNode.vpParts);
  const parts = part.parentNode.children;
  const k = Array.prototype.indexOf.call(parts, part);
  for (let j = Math.max(0, k - 1); j <= k + 1 && j < parts.length; j++)
    if (parts[j].classList.contains('vp-folded')) return true;
  return false;
}

// Blocks whose source ends with their text (maybe inside closing marks) and starts with it
// after the marks of a list item, a quote or a heading.
const JOINING = ['paragraph_open', 'heading_open', 'bullet_list_open', 'ordered_list_open', 'blockquote_open'];
const joinsText = (blk) => JOINING.includes(blk.group ? blk.group.kind : blk.kind);
// Blocks whose text cannot take in a neighbour's, nor be taken in, without breaking them.
const KEEPS_ITS_MARKS = ['fence', 'code_block', 'table_open', 'html_block'];

// The paragraph, item or heading of block element `blockEl` that holds a DOM point.
function textBox(node, blockEl) {
  const el = elementAt(node);
  const box = el && el.closest('p, li, h1, h2, h3, h4, h5, h6');
  return box && blockEl.contains(box) ? box : blockEl;
}

// Whether nothing is shown in element `box` after (or before) a DOM point.
function nothingShown(box, node, offset, after) {
  const r = document.createRange();
  try {
    if (after) {
      r.setStart(node, offset);
      r.setEnd(box, box.childNodes.length);
    } else {
      r.setStart(box, 0);
      r.setEnd(node, offset);
    }
  } catch (_) {
    return false;
  }
  // Parts of a long line not rendered yet show nothing here but hold text.
  for (const part of box.getElementsByClassName('vp-part')) {
    if (part.vpText !== undefined && r.intersectsNode(part)) return false;
  }
  return !/\S/.test(r.toString());
}

// Where the text of a source line starts, after list, quote and heading marks.
function textStart(doc, from) {
  const head = doc.sliceString(from, Math.min(doc.length, from + 200));
  return from + /^(?:[ \t]*(?:[-+*]|\d{1,9}[.)]|>|#{1,6})(?:[ \t]+|$))*/.exec(head)[0].length;
}

function foldPart(part, h) {
  part.style.setProperty('contain-intrinsic-height', `${h}px`);
  part.classList.add('vp-folded');
}

// A long line's parts are laid out as blocks of their own, and a space at the end of a
// block's last line is not shown: the caret could not stand after it, and a key typed
// there went before it. The space shows as a no-break space (copying gives a space).
export function keepPartEnds(root) {
  for (const part of root.querySelectorAll('.vp-part')) keepPartEnd(part);
}

function keepPartEnd(part) {
  let n = part.lastChild;
  while (n && n.nodeType !== 3) n = n.lastChild;
  if (n && n.data.endsWith(' ')) n.data = `${n.data.slice(0, -1)}\u00a0`;
}

// What a page step keeps of the page before it, in CSS pixels.
const PAGE_OVERLAP = 40;

// Held keys that move the caret by a line the pane shows, as Selection.modify takes them.
const LINE_MOVES = {
  ArrowUp: ['backward', 'line'],
  ArrowDown: ['forward', 'line'],
  Home: ['backward', 'lineboundary'],
  End: ['forward', 'lineboundary'],
};

// The user event CodeMirror gives the same edit made in the source pane, so both panes'
// typing and deleting group into the same undo steps.
function userEventOf(inputType) {
  if (inputType === 'insertText') return 'input.type';
  if (inputType === 'insertFromPaste') return 'input.paste';
  if (inputType === 'insertFromDrop') return 'input.drop';
  if (inputType.startsWith('delete')) {
    if (inputType.endsWith('Backward')) return 'delete.backward';
    if (inputType.endsWith('Forward')) return 'delete.forward';
    return 'delete.selection';
  }
  return 'input';
}

const refCount = (env) => (env.references ? Object.keys(env.references).length : 0);
