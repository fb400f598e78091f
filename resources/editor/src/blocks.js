// The document's top-level blocks for the rendered pane, found by markdown-it's block pass
// in slices of a few hundred lines (so no task runs long), kept in step with edits by
// re-parsing only the blocks around each one, with a height per block (measured once shown,
// estimated before) so that positions in the pane follow from the text without laying it out.
// A block of many lines is held as pieces (see pieces.js): found chunk by chunk, and edited
// by parsing again the pieces around an edit.
import { parseStructure } from './markdown.js';
import {
  SPLIT_LINES,
  canStart,
  continues,
  groupFor,
  keepsBlocks,
  lastStart,
  shownAsSource,
  splitLines,
} from './pieces.js';

const SLICE_LINES = 400;
export const LINE_PX = 26.4; // a line of prose in the rendered pane, for estimates
// A label may run over lines and hold escaped brackets (at most 999 characters).
const REFERENCE_DEF = /^[ \t]{0,3}\[(?:[^\]\\]|\\[^]){1,999}\]:/m;
// The pattern tries every line start of a text of megabytes; a definition needs "]:".
const mayDefine = (text) => text.includes(']:') && REFERENCE_DEF.test(text);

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
    this.open = null; // the group the pass is inside, its pieces found up to parsedTo
    this.item = 0; // items of the open group before parsedTo
    this.noSplitAt = -1; // a block start whose group could not be followed: parsed whole
    this.dropped = []; // pieces the pass took back, for the pane to drop
    this.restyled = false; // a group's pieces must be rendered again (a list became loose)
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
  // A block of many lines becomes pieces; one that reaches past the slice is followed chunk
  // by chunk from the start of its last piece (the reference pass parses blocks whole).
  slice(pos, line, env) {
    const doc = this.doc;
    const main = env === this.env;
    for (;;) {
      const endLine = Math.min(doc.lines, line + this.sliceLines);
      const end = endLine >= doc.lines ? doc.length : doc.line(endLine + 1).from;
      const g = main ? this.open : null;
      const prefix = g ? g.prefix : '';
      const pl = g ? g.prefixLines : 0;
      const nb = parseStructure(this.md, prefix + doc.sliceString(pos, end), env);
      for (const b of nb) {
        b.from += pos - prefix.length;
        b.to += pos - prefix.length;
        b.line += line - pl;
        b.endLine += line - pl;
      }
      const atEnd = end >= doc.length;
      let out = [];
      if (g) {
        const b0 = nb[0];
        if (!continues(g, b0) || b0.line !== line - pl) return this.abandon();
        if (isList(g) && (!b0.tight || (line > 0 && !/\S/.test(doc.line(line).text)))) this.loosen(g);
        if (nb.length === 1 && !atEnd) {
          const r = this.extend(g, line, endLine, false);
          if (r) return r;
          this.sliceLines *= 2;
          continue;
        }
        out = splitLines(doc, g, line, b0.endLine, b0.to, b0.endLine, this.item, false);
        out[out.length - 1].last = true;
        g.open = false;
        this.open = null;
        nb.shift();
      }
      const whole = main ? (bl) => this.expand(bl) : (bl) => bl;
      if (atEnd) {
        this.sliceLines = SLICE_LINES;
        return { blocks: out.concat(whole(nb)), pos: doc.length, line: doc.lines, done: true };
      }
      if (nb.length === 0) return { blocks: out, pos: end, line: endLine, done: false };
      if (nb.length > 1) {
        this.sliceLines = Math.max(SLICE_LINES, this.sliceLines >> 1);
        const last = nb.pop();
        return { blocks: out.concat(whole(nb)), pos: last.from, line: last.line, done: false };
      }
      const b = nb[0];
      if (out.length) return { blocks: out, pos: b.from, line: b.line, done: false };
      // One block that may reach further (a long list, an open fence): show what the slice
      // holds of it in pieces and go on from its last piece, or take more lines.
      if (main && b.endLine - b.line >= SPLIT_LINES && b.from !== this.noSplitAt) {
        const ng = groupFor(doc, b);
        if (ng && ng.kind !== 'source') {
          ng.open = true;
          this.open = ng;
          this.item = 0;
          const r = this.extend(ng, b.line, endLine, true);
          if (r) return r;
          this.open = null;
        }
      }
      this.sliceLines *= 2;
    }
  }

  // The pieces of open group `g` for lines [l0, endLine) but the last, which is parsed again
  // with the next chunk; null when no piece can start there.
  extend(g, l0, endLine, first) {
    const L = lastStart(this.doc, g, l0 + (first ? g.headLines + 1 : 1), endLine);
    if (L < 0) return null;
    const pieces = splitLines(this.doc, g, l0, L, null, L, this.item, first);
    this.item = pieces.items;
    this.sliceLines = SLICE_LINES;
    return { blocks: pieces, pos: this.doc.line(L + 1).from, line: L, done: false };
  }

  // The open group did not go on as its pieces said (a paragraph that turned out to be a
  // heading): its pieces go, and the block is parsed again whole.
  abandon() {
    const g = this.open;
    const bl = this.blocks;
    let k = bl.length;
    while (k > 0 && bl[k - 1].group === g) k--;
    const removed = bl.splice(k);
    this.dropped.push(...removed);
    this.open = null;
    this.noSplitAt = removed.length ? removed[0].from : this.parsedTo;
    this.invalidate(k);
    const pos = removed.length ? removed[0].from : this.parsedTo;
    return { blocks: [], pos, line: this.doc.lineAt(pos).number - 1, done: false };
  }

  loosen(g) {
    if (!g.tight) return;
    g.tight = false;
    this.restyled = true;
  }

  // Blocks of many lines as pieces.
  expand(blocks) {
    let out = null;
    blocks.forEach((b, k) => {
      const g =
        !b.group && b.endLine - b.line >= SPLIT_LINES ? groupFor(this.doc, b, true, b.from !== this.noSplitAt) : null;
      let pieces = g && splitLines(this.doc, g, b.line, b.endLine, b.to, b.endLine, 0, true);
      if (pieces && pieces.length < 2 && g.kind !== 'source') {
        // No line of it may start a piece (a list of one long item).
        const sg = groupFor(this.doc, b, true, false);
        pieces = sg && splitLines(this.doc, sg, b.line, b.endLine, b.to, b.endLine, 0, true);
      }
      if (pieces && pieces.length > 1) {
        pieces[pieces.length - 1].last = true;
        if (!out) out = blocks.slice(0, k);
        out.push(...pieces);
      } else if (out) out.push(b);
    });
    return out || blocks;
  }

  // Pieces taken back since the last call.
  takeDropped() {
    const d = this.dropped;
    this.dropped = [];
    return d;
  }

  // The top-level blocks: the pieces of a block joined again.
  topBlocks() {
    const out = [];
    for (const b of this.blocks) {
      const prev = out[out.length - 1];
      if (b.group && prev && prev.group === b.group && !b.first) {
        prev.to = b.to;
        prev.endLine = b.endLine;
      } else out.push({ from: b.from, to: b.to, line: b.line, endLine: b.endLine, kind: b.kind, group: b.group });
    }
    return out;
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
    const inGroup = this.editInGroup(doc, oldDoc, changes, minA, maxA, shift, lineShift);
    if (inGroup) return inGroup;
    const inLine = this.editInParagraph(doc, oldDoc, changes, minA, maxA, shift);
    if (inLine) return inLine;
    const k = firstEndingAtOrAfter(old, minA);
    let a = Math.max(0, k - 1);
    let z = Math.min(old.length - 1, Math.max(lastStartingAtOrBefore(old, maxA), a) + 1);
    const finalEnd = z === old.length - 1 && this.parsedTo >= oldDoc.length;
    if (!old.length || (z === old.length - 1 && !finalEnd)) return this.cut(a, changes);
    // An edit in a block shown in pieces that the pieces around it could not take: parse
    // again from the piece before it (parsing the whole block again would take long).
    for (let i = k; i < z || (finalEnd && i <= z); i++) if (old[i].group) return this.cut(a, changes);
    // The blocks before and after the region may be pieces: a piece is parsed again with
    // the lines that head its block put before it, and stays as it was.
    const ga = a > 0 && old[a].group ? old[a].group : null;
    const prefix = ga && !old[a].first ? ga.prefix : '';
    const startOld = a === 0 ? 0 : old[a].from;
    const endOld = finalEnd ? oldDoc.length : old[z].to;
    const start = changes.mapPos(startOld, -1);
    const end = changes.mapPos(endOld, 1);
    const startLine = doc.lineAt(start).number - 1;
    const text = doc.sliceString(start, end);
    // Reference definitions make no block of their own and reach every block: when the
    // region holds one, before or after the edit, gather them all again.
    if (mayDefine(text) || mayDefine(oldDoc.sliceString(startOld, endOld))) this.gatherReferences();
    let nb = parseStructure(this.md, prefix + text, this.env);
    const pl = prefix ? ga.prefixLines : 0;
    for (const b of nb) {
      b.from += start - prefix.length;
      b.to += start - prefix.length;
      b.line += startLine - pl;
      b.endLine += startLine - pl;
    }
    if (prefix && nb.length) {
      nb[0].from = Math.max(nb[0].from, start);
      nb[0].line = Math.max(nb[0].line, startLine);
    }
    const same = (n, o) =>
      n &&
      n.to - n.from === o.to - o.from &&
      doc.sliceString(n.from, n.to) === oldDoc.sliceString(o.from, o.to) &&
      (!o.group || continues(o.group, n));
    // The region must start and end as before (an opened fence or merged blocks would not),
    // so everything outside it parses as before.
    if (a > 0 && !(nb.length && nb[0].from === start && same(nb[0], old[a]))) return this.cut(a, changes);
    if (!finalEnd && !(nb.length && nb[nb.length - 1].to === end && same(nb[nb.length - 1], old[z]))) {
      return this.cut(a, changes);
    }
    // Pieces at the edges stay themselves.
    const kept = new Set();
    if (a > 0 && old[a].group) {
      nb[0] = old[a];
      kept.add(old[a]);
    }
    if (!finalEnd && z > a && old[z].group) {
      const o = old[z];
      o.from += shift;
      o.to += shift;
      o.line += lineShift;
      o.endLine += lineShift;
      nb[nb.length - 1] = o;
      kept.add(o);
    }
    nb = this.expand(nb);
    for (let i = z + 1; i < old.length; i++) {
      const b = old[i];
      b.from += shift;
      b.to += shift;
      b.line += lineShift;
      b.endLine += lineShift;
    }
    const removed = old.slice(a, z + 1).filter((b) => !kept.has(b));
    const fresh = nb.filter((b) => !kept.has(b));
    // Unchanged blocks keep their element and measured height.
    const byText = new Map();
    for (const b of removed) if (b.el) byText.set(b.elKey, b);
    fresh.forEach((b, k) => {
      const prior = !b.group && b.to - b.from < 100000 ? byText.get(blockSource(doc, b)) : null;
      if (prior && prior.el) {
        b.el = prior.el;
        b.elKey = prior.elKey;
        b.el.vpBlock = b;
        prior.el = null;
        b.h = prior.h;
      } else {
        b.h = removed.length === fresh.length ? removed[k].h : this.estimate(b);
      }
    });
    this.replaceBlocks(a, z, nb, oldDoc, doc, shift, lineShift);
    return removed;
  }

  gatherReferences() {
    this.refs = { pos: 0, line: 0, env: {} };
  }

  // An edit inside the pieces of one block: the pieces around it are parsed again, with
  // the lines that head the block put before them. When they still make one block of the
  // same kind, ending where they did, the rest of the block parses as before and only
  // those pieces change. Null when the edit needs more.
  editInGroup(doc, oldDoc, changes, minA, maxA, shift, lineShift) {
    const old = this.blocks;
    const i = this.indexAt(minA);
    const g = i >= 0 ? old[i].group : null;
    if (!g) return null;
    const z = this.indexAt(maxA);
    if (z < i || old[z].group !== g) return null;
    let g0 = i;
    while (g0 > 0 && !old[g0].first) g0--;
    let g1 = z;
    while (g1 + 1 < old.length && old[g1 + 1].group === g) g1++;
    // The lines that head the block stay as they were, and the edit stays inside it.
    let head = old[g0].from;
    for (let k = 0; k < g.headLines; k++) head = oldDoc.lineAt(head).to + 1;
    if (minA < head || maxA > old[g1].to) return null;
    let loosened = false;
    if (g.kind === 'source') {
      // A block shown as its source text cannot be parsed from a piece: it stays as it was
      // when the edit cannot change where it (or any block) ends, and is still too large.
      if (!this.sourceStays(doc, oldDoc, changes)) return null;
      if (!shownAsSource(old[g1].endLine - old[g0].line, old[g1].to + shift - old[g0].from)) return null;
    } else {
      const region = this.groupRegion(doc, oldDoc, changes, g, i, z, g0, g1);
      if (!region) return null;
      if (isList(g) && g.tight !== region.tight) {
        if (region.tight) {
          // Loose for other lines than these, or for these only (then the whole list must say).
          const before = parseStructure(this.md, oldDoc.sliceString(old[region.a].from, old[region.z].to), {});
          if (!before.length || !before[0].tight) return null;
        } else {
          this.loosen(g);
          loosened = true;
        }
      }
    }
    // New pieces for the edited ones (the pieces around them stay).
    const a = i;
    const from = changes.mapPos(old[a].from, -1);
    const lastTo = z === g1 ? changes.mapPos(old[z].to, 1) : null;
    const l0 = doc.lineAt(from).number - 1;
    const l1 = z === g1 ? old[z].endLine + lineShift : old[z + 1].line + lineShift;
    const pieces = splitLines(doc, g, l0, l1, lastTo, l1, old[a].item, !!old[a].first);
    if (z === g1 && !g.open) pieces[pieces.length - 1].last = true;
    if (z < g1) {
      // An inner piece ends at its last line that is not blank.
      const p = pieces[pieces.length - 1];
      if (p.to < p.from) p.to = p.from;
    }
    const removed = old.slice(a, z + 1);
    for (let k = z + 1; k < old.length; k++) {
      const b = old[k];
      b.from += shift;
      b.to += shift;
      b.line += lineShift;
      b.endLine += lineShift;
    }
    const byKey = new Map();
    for (const b of removed) if (b.el) byKey.set(b.elKey, b);
    pieces.forEach((p, k) => {
      p.h = removed.length === pieces.length ? removed[k].h : this.estimate(p);
    });
    // An ordered list's items are numbered on from the pieces before.
    if (g.kind === 'ordered_list_open') {
      if (z < g1) {
        const delta = pieces.items - old[z + 1].item;
        if (delta) {
          for (let k = z + 1; k <= g1; k++) {
            old[k].item += delta;
            removed.push(old[k]);
          }
          if (g.open) this.item += delta;
        }
      } else if (g.open) this.item = pieces.items;
    }
    if (loosened) for (let k = g0; k <= g1; k++) if (k < a || k > z) removed.push(old[k]);
    this.replaceBlocks(a, z, pieces, oldDoc, doc, shift, lineShift);
    return removed;
  }

  // The pieces around an edit in group `g` (pieces i..z of g0..g1) when, parsed again with
  // the lines that head the block, they still make one block of the group ending where they
  // did: the first and last of them and whether they are tight; null when they do not.
  groupRegion(doc, oldDoc, changes, g, i, z, g0, g1) {
    const old = this.blocks;
    if (z === g1 && !g.open && !this.endStays(g, oldDoc, old[g1])) return null;
    const ra = i > g0 ? i - 1 : i;
    const rz = z < g1 ? z + 1 : z;
    const start = changes.mapPos(old[ra].from, -1);
    const end = changes.mapPos(old[rz].to, 1);
    const text = doc.sliceString(start, end);
    const prefix = old[ra].first ? '' : g.prefix;
    const env = {};
    const nb = parseStructure(this.md, prefix + text, env);
    if (env.references && Object.keys(env.references).length) return null;
    if (nb.length !== 1 || !continues(g, nb[0]) || nb[0].from !== 0 || nb[0].to !== prefix.length + text.length)
      return null;
    return { a: ra, z: rz, tight: nb[0].tight };
  }

  // An edit within one line of a paragraph that stays prose: the paragraph keeps its lines
  // and every other block stays, so nothing is parsed again (a paragraph of one line of
  // megabytes would be, whole, on every key). A definition that a later line could make or
  // break must be out of reach: the paragraph does not open with "[", and the line before
  // it, where a definition whose title it could end might stand, is blank or another block's.
  // Null when the edit needs more.
  editInParagraph(doc, oldDoc, changes, minA, maxA, shift) {
    const old = this.blocks;
    const k = this.indexAt(minA);
    const b = k >= 0 ? old[k] : null;
    if (!b || b.group || b.kind !== 'paragraph_open' || maxA > b.to) return null;
    if (/^[ \t]{0,3}\[/.test(oldDoc.lineAt(b.from).text.slice(0, 4))) return null;
    const afterBlock = b.line === 0 || (k > 0 && old[k - 1].endLine >= b.line);
    if (!afterBlock && /\S/.test(oldDoc.line(b.line).text)) return null;
    if (!this.sourceStays(doc, oldDoc, changes)) return null;
    const { el, elKey, ...fields } = b;
    const nb = { ...fields, to: b.to + shift };
    for (let i = k + 1; i < old.length; i++) {
      old[i].from += shift;
      old[i].to += shift;
    }
    this.replaceBlocks(k, k, [nb], oldDoc, doc, shift, 0);
    return [b];
  }

  // Whether edits `changes` leave every block where it was: one edit within a line that
  // stays a line of prose behind the same container marks.
  sourceStays(doc, oldDoc, changes) {
    let n = 0;
    let fromA = 0;
    let toA = 0;
    let fromB = 0;
    let toB = 0;
    changes.iterChanges((a, b, c, d) => {
      n++;
      [fromA, toA, fromB, toB] = [a, b, c, d];
    });
    if (n !== 1 || doc.lines !== oldDoc.lines) return false;
    const before = oldDoc.lineAt(fromA);
    const after = doc.lineAt(fromB);
    return toA <= before.to && toB <= after.to && keepsBlocks(before.text, after.text);
  }

  // Puts `fresh` in place of blocks a..z after an edit and moves the parse frontier with it:
  // a text parsed to its end stays parsed to its new end.
  replaceBlocks(a, z, fresh, oldDoc, doc, shift, lineShift) {
    this.blocks.splice(a, z + 1 - a, ...fresh);
    this.invalidate(a);
    if (this.parsedTo >= oldDoc.length) {
      this.parsedTo = doc.length;
      this.parsedLine = doc.lines;
    } else {
      this.parsedTo += shift;
      this.parsedLine += lineShift;
    }
  }

  // Whether the block after the last piece of `g` stays out of it whatever that piece
  // holds: for lists and quotes, what follows must not be able to join them.
  endStays(g, oldDoc, last) {
    if (last.endLine >= oldDoc.lines) return true;
    const next = oldDoc.line(last.endLine + 1).text;
    if (g.kind === 'blockquote_open') return !/\S/.test(next);
    if (isList(g)) {
      for (let ln = last.endLine + 1; ln <= Math.min(oldDoc.lines, last.endLine + 50); ln++) {
        const s = oldDoc.line(ln).text;
        if (/\S/.test(s)) return !/^\s/.test(s) && !canStart(g, s) && !/^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/.test(s);
      }
      return false;
    }
    return true;
  }

  // Drops blocks from `a` on, keeping a block's pieces before `a` when the pass can go on
  // from piece `a` (the pieces of a list go whole: whether it is tight is the whole list's).
  cut(a, changes) {
    const b = this.blocks[a];
    if (b && b.group && !b.first) {
      if (!isList(b.group) && b.group.kind !== 'source') {
        const g = b.group;
        const removed = this.truncate(a, changes);
        g.open = true;
        this.open = g;
        return removed;
      }
      while (a > 0 && !this.blocks[a].first) a--;
    }
    return this.truncate(a, changes);
  }

  // Drops blocks from `a` on; the pass parses again from the start of block `a`.
  truncate(a, changes) {
    // The definitions after `a` are found again, but one that went away would stay.
    if (this.env.references && Object.keys(this.env.references).length) this.gatherReferences();
    if (this.open) {
      this.open.open = false;
      this.open = null;
    }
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
      case 'heading_open':
        return 52;
      case 'hr':
        return 48;
      case 'fence':
      case 'code_block':
        return lines * 21 + 44;
      case 'table_open':
        return lines * 36 + 16;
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

const isList = (g) => g.kind === 'bullet_list_open' || g.kind === 'ordered_list_open';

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
