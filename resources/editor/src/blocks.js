// The document's top-level blocks for the rendered pane, found by markdown-it's block pass
// in slices of a few hundred lines (so no task runs long), kept in step with edits by
// re-parsing only the blocks around each one, with a height per block (measured once shown,
// estimated before) so that positions in the pane follow from the text without laying it out.
import { parseStructure } from './markdown.js';

const SLICE_LINES = 400;
const LINE_PX = 26.4;
const REFERENCE_DEF = /^[ \t]{0,3}\[[^\]\n]+\]:/m;

export class BlockIndex {
  constructor(md) {
    this.md = md;
    this.reset(null);
  }

  // Starts over on `doc` (null: nothing); blocks are found by later steps.
  reset(doc) {
    this.doc = doc;
    this.blocks = [];
    this.env = {};
    this.parsedTo = 0; // the parse goes on from here, a line start of `doc`
    this.parsedLine = 0;
    this.sliceLines = SLICE_LINES;
    this.tops = new Float64Array(1024);
    this.topsValid = 0; // tops[0..topsValid] are exact
    this.refs = null; // a pass that gathers reference definitions again, after one changed
    this.charsPerLine = this.charsPerLine || 80;
  }

  get done() {
    return !this.doc || this.parsedTo >= this.doc.length;
  }

  get busy() {
    return !this.done || !!this.refs;
  }

  // One slice of the block pass (or of the reference pass): false when there is nothing left.
  step() {
    if (!this.doc) return false;
    if (!this.done) {
      const r = this.slice(this.parsedTo, this.parsedLine, this.env);
      for (const b of r.blocks) {
        b.h = this.estimate(b);
        this.blocks.push(b);
      }
      this.parsedTo = r.pos;
      this.parsedLine = r.line;
      return true;
    }
    if (this.refs) {
      const p = this.refs;
      const r = this.slice(p.pos, p.line, p.env);
      p.pos = r.pos;
      p.line = r.line;
      if (r.done) {
        this.refs = null;
        this.env = p.env;
        this.refsChanged = true;
      }
      return true;
    }
    return false;
  }

  // Parses lines from `pos` (a block start) on. Every block but the last of a slice is final:
  // its end was decided by lines inside the slice; the last one is parsed again with the next.
  slice(pos, line, env) {
    const doc = this.doc;
    for (;;) {
      const endLine = Math.min(doc.lines, line + this.sliceLines);
      const end = endLine >= doc.lines ? doc.length : doc.line(endLine + 1).from;
      const nb = parseStructure(this.md, doc.sliceString(pos, end), env);
      for (const b of nb) {
        b.from += pos;
        b.to += pos;
        b.line += line;
        b.endLine += line;
      }
      if (end >= doc.length) {
        this.sliceLines = SLICE_LINES;
        return { blocks: nb, pos: doc.length, line: doc.lines, done: true };
      }
      if (nb.length === 0) return { blocks: nb, pos: end, line: endLine, done: false };
      if (nb.length > 1) {
        this.sliceLines = Math.max(SLICE_LINES, this.sliceLines >> 1);
        const last = nb.pop();
        return { blocks: nb, pos: last.from, line: last.line, done: false };
      }
      // One block that may reach further (a long list, an open fence): take more lines.
      this.sliceLines *= 2;
    }
  }

  // Applies the edits `changes` (from the indexed text to `doc`). Returns the blocks that
  // left the index, so their elements can go.
  applyChanges(doc, changes) {
    const old = this.blocks;
    const oldDoc = this.doc;
    let minA = Infinity;
    let maxA = -1;
    changes.iterChanges((fromA, toA) => {
      minA = Math.min(minA, fromA);
      maxA = Math.max(maxA, toA);
    });
    this.doc = doc;
    if (maxA < 0) return [];
    if (this.refs) this.mapRefs(changes, minA, maxA, doc);
    const lineShift = doc.lines - oldDoc.lines;
    const shift = doc.length - oldDoc.length;
    if (minA >= this.parsedTo && (this.parsedTo < oldDoc.length || !old.length)) {
      // Only text the pass has not reached yet changed.
      if (this.parsedTo >= oldDoc.length) this.parsedTo = 0;
      return [];
    }
    let a = Math.max(0, firstEndingAtOrAfter(old, minA) - 1);
    let z = Math.min(old.length - 1, Math.max(lastStartingAtOrBefore(old, maxA), a) + 1);
    const finalEnd = z === old.length - 1 && this.parsedTo >= oldDoc.length;
    if (!old.length || (z === old.length - 1 && !finalEnd)) return this.truncate(a, changes);
    const startOld = a === 0 ? 0 : old[a].from;
    const endOld = finalEnd ? oldDoc.length : old[z].to;
    const start = changes.mapPos(startOld, -1);
    const end = changes.mapPos(endOld, 1);
    const startLine = doc.lineAt(start).number - 1;
    const text = doc.sliceString(start, end);
    // Reference definitions make no block of their own and reach every block: when the
    // region holds one, before or after the edit, gather them all again.
    if (REFERENCE_DEF.test(text) || REFERENCE_DEF.test(oldDoc.sliceString(startOld, endOld))) this.gatherReferences();
    const nb = parseStructure(this.md, text, this.env);
    for (const b of nb) {
      b.from += start;
      b.to += start;
      b.line += startLine;
      b.endLine += startLine;
    }
    const same = (n, o) => n && n.to - n.from === o.to - o.from && doc.sliceString(n.from, n.to) === oldDoc.sliceString(o.from, o.to);
    // The region must start and end as before (an opened fence or merged blocks would not),
    // so everything outside it parses as before.
    if (a > 0 && !(nb.length && nb[0].from === start && same(nb[0], old[a]))) return this.truncate(a, changes);
    if (!finalEnd && !(nb.length && nb[nb.length - 1].to === end && same(nb[nb.length - 1], old[z]))) {
      return this.truncate(a, changes);
    }
    for (let i = z + 1; i < old.length; i++) {
      const b = old[i];
      b.from += shift;
      b.to += shift;
      b.line += lineShift;
      b.endLine += lineShift;
    }
    const removed = old.slice(a, z + 1);
    // Unchanged blocks keep their element and measured height.
    const byText = new Map();
    for (const b of removed) if (b.el) byText.set(b.elKey, b);
    nb.forEach((b, k) => {
      const prior = b.to - b.from < 100000 ? byText.get(blockSource(doc, b)) : null;
      if (prior && prior.el) {
        b.el = prior.el;
        b.elKey = prior.elKey;
        b.el.vpBlock = b;
        prior.el = null;
        b.h = prior.h;
      } else {
        b.h = removed.length === nb.length ? removed[k].h : this.estimate(b);
      }
    });
    old.splice(a, z + 1 - a, ...nb);
    this.invalidate(a);
    if (this.parsedTo >= oldDoc.length) {
      this.parsedTo = doc.length;
      this.parsedLine = doc.lines;
    } else {
      this.parsedTo += shift;
      this.parsedLine += lineShift;
    }
    return removed;
  }

  gatherReferences() {
    this.refs = { pos: 0, line: 0, env: {} };
  }

  // Drops blocks from `a` on; the pass parses again from the start of block `a`.
  truncate(a, changes) {
    // The definitions after `a` are found again, but one that went away would stay.
    if (this.env.references && Object.keys(this.env.references).length) this.gatherReferences();
    const removed = this.blocks.splice(a);
    const startOld = a === 0 || !removed.length ? 0 : removed[0].from;
    this.parsedTo = this.doc.lineAt(changes.mapPos(startOld, -1)).from;
    this.parsedLine = this.doc.lineAt(this.parsedTo).number - 1;
    this.invalidate(a);
    return removed;
  }

  mapRefs(changes, minA, maxA, doc) {
    const p = this.refs;
    if (minA <= p.pos && maxA >= p.pos) this.refs = { pos: 0, line: 0, env: {} };
    else if (minA < p.pos) {
      p.pos = changes.mapPos(p.pos, 1);
      p.line = doc.lineAt(p.pos).number - 1;
    }
  }

  // --- positions -------------------------------------------------------------

  estimate(b) {
    const lines = Math.max(1, b.endLine - b.line);
    switch (b.kind) {
      case 'heading_open': return 52;
      case 'hr': return 48;
      case 'fence':
      case 'code_block': return lines * 21 + 44;
      case 'table_open': return lines * 36 + 16;
      default: {
        const wrapped = Math.max(lines, Math.ceil((b.to - b.from) / this.charsPerLine));
        return wrapped * LINE_PX + 16;
      }
    }
  }

  invalidate(i) {
    if (i < this.topsValid) this.topsValid = i;
  }

  // tops[i] is the top of block i relative to the first block; tops[n] the end of the last.
  ensureTops() {
    const bl = this.blocks;
    const n = bl.length;
    if (this.tops.length < n + 1) {
      const grown = new Float64Array(Math.max(n + 1, this.tops.length * 2));
      grown.set(this.tops.subarray(0, this.topsValid + 1));
      this.tops = grown;
    }
    const t = this.tops;
    for (let i = this.topsValid; i < n; i++) t[i + 1] = t[i] + bl[i].h;
    this.topsValid = n;
    return t;
  }

  top(i) {
    return this.ensureTops()[i];
  }

  // Estimated height of the text the pass has not reached yet.
  tailHeight() {
    if (!this.doc) return 0;
    const rest = this.doc.lines - this.parsedLine;
    if (rest <= 0 || this.done) return 0;
    const t = this.ensureTops();
    const perLine = this.parsedLine > 100 ? t[this.blocks.length] / this.parsedLine : LINE_PX;
    return rest * perLine;
  }

  totalHeight() {
    return this.top(this.blocks.length) + this.tailHeight();
  }

  // The block at height y (the last one when y is beyond them), -1 when there is none.
  indexAtY(y) {
    const t = this.ensureTops();
    let lo = 0;
    let hi = this.blocks.length - 1;
    let best = this.blocks.length ? 0 : -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (t[mid] <= y) {
        best = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return best;
  }

  // The last block starting at or before source offset `pos`, -1 when none.
  indexAt(pos) {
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

  // The source line (fractional, 0-based) at height y.
  lineAtY(y) {
    const bl = this.blocks;
    const n = bl.length;
    const t = this.ensureTops();
    if (n && y >= t[n] && !this.done) {
      const rest = this.doc.lines - this.parsedLine;
      return this.parsedLine + Math.min(1, (y - t[n]) / Math.max(1, this.tailHeight())) * rest;
    }
    const i = this.indexAtY(y);
    if (i < 0) return 0;
    const b = bl[i];
    const f = Math.min(1, Math.max(0, (y - t[i]) / Math.max(1, b.h)));
    return b.line + f * (b.endLine - b.line);
  }

  // The height that shows source line `line` (fractional) at the top.
  yForLine(line) {
    const bl = this.blocks;
    const n = bl.length;
    const t = this.ensureTops();
    if (!n) return 0;
    if (line >= this.parsedLine && !this.done) {
      const rest = Math.max(1, this.doc.lines - this.parsedLine);
      return t[n] + ((line - this.parsedLine) / rest) * this.tailHeight();
    }
    let lo = 0;
    let hi = n - 1;
    let best = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (bl[mid].line <= line) {
        best = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    const b = bl[best];
    if (line >= b.endLine) return t[best + 1];
    return t[best] + (Math.max(0, line - b.line) / Math.max(1, b.endLine - b.line)) * b.h;
  }
}

// The source a block is rendered from: its lines as markdown-it mapped them, so an open
// fence at the end keeps its trailing blank lines.
export function blockSource(doc, b) {
  const end = b.endLine >= doc.lines ? doc.length : doc.line(b.endLine + 1).from;
  return doc.sliceString(b.from, Math.max(b.to, end));
}

function firstEndingAtOrAfter(bl, pos) {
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
  return Math.max(0, ans);
}

function lastStartingAtOrBefore(bl, pos) {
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
