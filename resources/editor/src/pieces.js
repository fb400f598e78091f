// A top-level block of many lines (a long paragraph, list, table, quote or code block) is
// shown in pieces of a few dozen lines, each rendered on its own and joined by the style
// sheet, so the DOM and the work per key stay bounded whatever the size of the block.
// Pieces start only at lines where a parse starting there continues the same block (an
// item of the list at the margin, a row of the table, a line of prose...), so a piece can
// be parsed again from its first line, with the lines that head the block put before it.
import { renderBlock, renderBlockText } from './markdown.js';
import { cutLongText } from './linecuts.js';

export const SPLIT_LINES = 120; // a block of at least this many lines is shown in pieces
// A block this large that cannot be split where a parse could start again (items indented
// from the margin, a quote holding lists or code) shows as its source text, in pieces:
// rendering it whole would hold the page for seconds and its DOM would not fit.
const SOURCE_LINES = 1000;
const SOURCE_CHARS = 200000;
const PIECE_LINES = 40;
const PIECE_CHARS = 6000;
const FORCE_LINES = PIECE_LINES * 4; // prose may start a piece anywhere when it must

const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

const PROSE_START = /^(?:[^\s\-+*#>=_`~|[\d\\]|\d+(?![\d.)]))/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

// The group that block `b` (as parseStructure gives it) is shown as, or null when it stays
// whole; with `source`, a block too large to render whole that cannot be split is shown as
// its source text (without `rendered`, whenever it is that large).
export function groupFor(doc, b, source = false, rendered = true) {
  const g = rendered ? renderedGroup(doc, b) : null;
  if (g || !source || !shownAsSource(b.endLine - b.line, b.to - b.from)) return g;
  return { kind: 'source', markup: '', tight: true, start: 1, prefix: '', prefixLines: 0, headLines: 1, open: false };
}

// Whether a block of `lines` lines and `chars` characters that cannot be split shows as its
// source text.
export const shownAsSource = (lines, chars) => lines >= SOURCE_LINES || chars >= SOURCE_CHARS;

// The marks that open a line inside containers (indent, quote marks, list markers), then
// the text that makes it prose: a line of a paragraph (or of code) whatever it goes on with.
const CONTAINER_MARKS = /^(?:[ \t]*(?:>|[-+*](?=[ \t])|\d{1,9}[.)](?=[ \t])))*[ \t]*/;
const PROSE_LINE_START = /^(?:[A-Za-z\u00C0-\uFFFF(){}'",.;!?$%&@^/]|\d+(?![\d.)]))/;
// No pattern runs over the rest of the line: it may be megabytes long.
const isProse = (s) => PROSE_LINE_START.test(s) && !s.includes('|');

// Whether an edit that turned line `before` into line `after` keeps the blocks of the text
// as they were: both lines are prose behind the same container marks, so neither can open
// or close a fence, head a table or be an underline, rule or definition (HTML blocks are
// off). What the line is then follows from the lines before it alone, and what follows it
// does not depend on its text.
export function keepsBlocks(before, after) {
  const m = CONTAINER_MARKS.exec(before)[0];
  if (!after.startsWith(m) || CONTAINER_MARKS.exec(after)[0] !== m) return false;
  return isProse(before.slice(m.length)) && isProse(after.slice(m.length));
}

function renderedGroup(doc, b) {
  const kind = b.kind;
  const head = doc.line(b.line + 1).text;
  const g = {
    kind,
    markup: b.markup,
    info: b.info,
    tight: b.tight !== false,
    start: b.start || 1,
    prefix: '',
    prefixLines: 0,
    headLines: 1,
    open: false,
  };
  switch (kind) {
    case 'paragraph_open':
    case 'code_block':
      return g;
    case 'bullet_list_open':
    case 'ordered_list_open':
      // Items start at the first item's indent (a line there is never nested in the one before).
      g.lead = /^ */.exec(head)[0];
      return /^\t/.test(head.slice(g.lead.length)) ? null : g;
    case 'blockquote_open':
      return b.plain ? g : null;
    case 'fence':
      g.prefix = `${head}\n`;
      g.prefixLines = 1;
      g.indent = head.length - head.trimStart().length;
      return g;
    case 'table_open':
      g.prefix = `${head}\n${doc.line(b.line + 2).text}\n`;
      g.prefixLines = 2;
      g.headLines = 2;
      return g;
    default:
      return null;
  }
}

// Whether the line `s` may start a piece of group `g`.
export function canStart(g, s) {
  switch (g.kind) {
    case 'paragraph_open':
      return PROSE_START.test(s);
    case 'bullet_list_open': {
      const k = g.lead.length;
      return s.startsWith(g.lead) && s[k] === g.markup && (s.length === k + 1 || s[k + 1] === ' ' || s[k + 1] === '\t');
    }
    case 'ordered_list_open': {
      if (!s.startsWith(g.lead)) return false;
      const m = /^\d{1,9}([.)])(?:[ \t]|$)/.exec(s.slice(g.lead.length));
      return !!m && m[1] === g.markup;
    }
    case 'blockquote_open':
      return /^ {0,3}> ?[^\s>]/.test(s);
    case 'code_block':
      return /^(?: {4}|\t)\s*\S/.test(s);
    default:
      return true; // table rows, lines of code
  }
}

const forceable = (g) => g.kind === 'paragraph_open' || g.kind === 'fence' || g.kind === 'table_open';
const isItem = (g) => g.kind === 'ordered_list_open';

// Pieces of group `g` for doc lines [l0, l1) (0-based); the last piece ends at `lastTo` and
// its line range at `lastEndLine` (`lastTo` null: its last line that is not blank). The
// array's `items` is the count of items up to l1. `item` counts the list items before line l0; `first`
// says l0 is the group's first line (the heading lines stay in the first piece).
export function splitLines(doc, g, l0, l1, lastTo, lastEndLine, item, first) {
  const out = [];
  let start = l0;
  let count = 0;
  let chars = 0;
  let items = 0;
  let lastNonBlankEnd = -1;
  let ln = l0;
  let from = doc.line(l0 + 1).from;
  let minLines = first ? g.headLines + 1 : 1;
  const close = (endLine, to) => {
    out.push({
      from: doc.line(start + 1).from,
      to,
      line: start,
      endLine,
      kind: g.kind,
      group: g,
      item,
      first: first && !out.length,
    });
    item += items;
    items = 0;
  };
  for (const s of doc.iterLines(l0 + 1, l1 + 1)) {
    if (ln > start && count >= minLines && (count >= PIECE_LINES || chars >= PIECE_CHARS)) {
      if (canStart(g, s) || (count >= FORCE_LINES && forceable(g))) {
        close(ln, lastNonBlankEnd);
        start = ln;
        count = 0;
        chars = 0;
        minLines = 1;
      }
    }
    if (isItem(g) && canStart(g, s)) items++;
    if (/\S/.test(s)) lastNonBlankEnd = from + s.length;
    from += s.length + 1;
    chars += s.length + 1;
    count++;
    ln++;
  }
  close(lastEndLine, lastTo == null ? lastNonBlankEnd : lastTo);
  out.items = item;
  return out;
}

// The last line at or after `from` and before `to` (doc lines, 0-based) where a piece may
// start, or -1.
export function lastStart(doc, g, from, to) {
  let best = -1;
  let ln = from;
  for (const s of doc.iterLines(from + 1, to + 1)) {
    if (canStart(g, s)) best = ln;
    ln++;
  }
  return best;
}

// Whether a block `b` found by parsing from a piece's start continues group `g`.
export function continues(g, b) {
  if (!b || g.kind === 'source' || b.kind !== g.kind || b.markup !== g.markup) return false;
  if (g.kind === 'fence' && b.info !== g.info) return false;
  if (g.kind === 'blockquote_open' && !b.plain) return false;
  return true;
}

// The CSS classes that join a piece to the pieces around it.
export function pieceClass(p) {
  let c = ' vp-piece';
  if (!p.first) c += ' vp-join-up';
  if (!p.last) c += ' vp-join-down';
  if (p.kind === 'table_open') c += ' vp-piece-table';
  return c;
}

// The key under which a piece's element can be reused: its text and what of the group it
// was rendered with.
export function pieceKey(p, text) {
  const g = p.group;
  return `${p.first ? 1 : 0}${p.last ? 1 : 0}${g.tight ? 1 : 0}${isItem(g) ? p.item : ''}\u0000${text}`;
}

// Renders piece `p` whose source is `text` to HTML; offsets are relative to the piece.
export function renderPiece(md, p, text, env) {
  const g = p.group;
  switch (g.kind) {
    case 'paragraph_open': {
      if (longestLine(text) > LONG_LINE) return renderLongLines(md, text, env);
      const content = text.trim();
      const tokens = md.parseInline(content, env);
      const Token = md.core.State.prototype.Token;
      const open = new Token('paragraph_open', 'p', 1);
      const close = new Token('paragraph_close', 'p', -1);
      const nLines = text.split('\n').length;
      open.map = [0, nLines];
      tokens[0].map = [0, nLines];
      // The content may start after spaces the trim took away.
      tokens[0].content = content;
      return renderBlock(md, { tokens: [open, tokens[0], close], mapBase: 0 }, text, env);
    }
    case 'fence':
      return renderCodePiece(md, p, text, env);
    case 'source': {
      const src = text.endsWith('\n') && !p.last ? text.slice(0, -1) : text;
      return `<pre class="vp-source"><code data-o="0" data-e="${src.length}" data-l="">${escapeHtml(src)}</code></pre>`;
    }
    case 'table_open': {
      if (p.first) return renderBlockText(md, text, env);
      const src = g.prefix + text;
      const all = md.parse(src, env);
      const a = all.findIndex((t) => t.type === 'thead_open');
      const z = all.findIndex((t) => t.type === 'thead_close');
      const tokens = a >= 0 && z > a ? [...all.slice(0, a), ...all.slice(z + 1)] : all;
      return renderBlock(md, { tokens, mapBase: 0 }, src, env, g.prefix.length);
    }
    case 'bullet_list_open':
    case 'ordered_list_open': {
      const tokens = md.parse(text, env);
      for (const t of tokens) {
        if (t.level === 2 && (t.type === 'paragraph_open' || t.type === 'paragraph_close')) t.hidden = g.tight;
        if (t.level === 0 && t.type === 'ordered_list_open') {
          const n = g.start + p.item;
          if (n !== 1) t.attrSet('start', String(n));
          else if (t.attrs) t.attrs = t.attrs.filter((a) => a[0] !== 'start');
        }
      }
      return renderBlock(md, { tokens, mapBase: 0 }, text, env);
    }
    default:
      return renderBlockText(md, text, env);
  }
}

// markdown-it's inline parse of one line can take time that grows with the square of its
// length (8,000 unclosed links on one line: seconds). Prose with a line this long is parsed
// in parts of a few thousand characters, cut at spaces, each mapped onto its own source.
export const LONG_LINE = 16384;

export function longestLine(text) {
  let max = 0;
  for (let a = 0; a < text.length;) {
    let b = text.indexOf('\n', a);
    if (b < 0) b = text.length;
    max = Math.max(max, b - a);
    a = b + 1;
  }
  return max;
}

// The parts a paragraph with a very long line is shown in: `from` is where each starts in
// the block's source (its leading spaces are not shown). A `cutter` (a LineCutter) that cut
// the paragraph before an edit cuts it again around the edit only.
export function longLineParts(text, cutter = null) {
  const lead = text.length - text.trimStart().length;
  const content = text.trim();
  let pos = 0;
  return (cutter ? cutter.cut(content) : cutLongText(content)).map((end) => {
    const part = { from: lead + pos, text: content.slice(pos, end) };
    pos = end;
    return part;
  });
}

// One part, in an element of its own whose offsets count from its start (data-b): a part
// that an edit elsewhere moved keeps its element, and only its data-b changes.
export function renderLongPart(md, part, env) {
  const [inline] = md.parseInline(part.text, env);
  inline.map = [0, part.text.split('\n').length];
  const html = renderBlock(md, { tokens: [inline], mapBase: 0 }, part.text, env);
  return `<span class="vp-part" data-b="${part.from}">${html}</span>`;
}

export const renderLongParts = (md, parts, env) => `<p>${parts.map((p) => renderLongPart(md, p, env)).join('')}</p>\n`;

function renderLongLines(md, text, env) {
  return renderLongParts(md, longLineParts(text), env);
}

function renderCodePiece(md, p, text, env) {
  const g = p.group;
  const lines = text.split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop(); // the line break that ends the text
  let a = p.first ? 1 : 0;
  let z = lines.length;
  if (p.last) {
    // The closing fence, and the blank lines after it, are not code.
    let k = z - 1;
    while (k > a && !/\S/.test(lines[k])) k--;
    const fm = FENCE_CLOSE.exec(lines[k]);
    if (k >= a && fm && fm[1][0] === g.markup[0] && fm[1].length >= g.markup.length) z = k;
  }
  const strip = (s) => {
    let k = 0;
    while (k < g.indent && s[k] === ' ') k++;
    return s.slice(k);
  };
  const body = lines.slice(a, z).map(strip);
  const Token = md.core.State.prototype.Token;
  const t = new Token('fence', 'code', 0);
  t.info = g.info;
  t.markup = g.markup;
  t.content = body.length ? `${body.join('\n')}\n` : '';
  if (!g.indent && body.length) {
    let o = 0;
    for (let k = 0; k < a; k++) o += lines[k].length + 1;
    t.meta = { o, e: o + t.content.length, lin: true };
  }
  return md.renderer.render([t], md.options, env);
}
