// Markdown parsing for the rendered pane: markdown-it split into top-level blocks, each
// rendered on its own with the source offsets of its text, so an edit in the rendered
// pane can be mapped back onto the exact bytes it came from.
import MarkdownIt from 'markdown-it';
import taskLists from 'markdown-it-task-lists';
import { highlighter } from './highlighter.js';
import { markdownItOptions, taskListOptions } from './protocol.js';

const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

export function createMarkdown() {
  // Raw HTML off (shown as text), typographic replacement off, bare links and single
  // line breaks on: the same options the application renders with.
  const md = new MarkdownIt({ ...markdownItOptions });
  md.use(taskLists, { ...taskListOptions });
  // Keep escapes, entities and text pieces as separate tokens: each keeps its own source span.
  md.core.ruler.disable('text_join');
  md.inline.ruler2.disable('fragments_join');
  installRenderRules(md);
  return md;
}

// Offsets of the start of every line of `text`.
export function lineStarts(text) {
  const starts = [0];
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}

// Parses `text` and returns its top-level blocks: {from, to, line, endLine, tokens}, with
// from/to source offsets (to excludes the final line break) and lines 0-based, endLine
// exclusive. `env` carries link reference definitions between parses.
export function parseBlocks(md, text, env = {}) {
  const tokens = md.parse(text, env);
  const starts = lineStarts(text);
  const blocks = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.level !== 0 || !t.map) continue;
    let j = i;
    if (t.nesting === 1) {
      let depth = 0;
      for (; j < tokens.length; j++) {
        depth += tokens[j].nesting;
        if (depth === 0) break;
      }
    }
    const [l0, l1] = t.map;
    const from = starts[l0];
    let to = l1 < starts.length ? starts[l1] - 1 : text.length;
    // A list's range takes in the blank line after it: leave that out.
    while (to > from && (text[to - 1] === '\n' || text[to - 1] === '\r')) to--;
    blocks.push({ from, to: Math.max(from, to), line: l0, endLine: l1, mapBase: l0, tokens: tokens.slice(i, j + 1) });
    i = j;
  }
  return { env, blocks };
}

// The top-level blocks of `text` from markdown-it's block pass alone (no inline parse):
// {from, to, line, endLine, kind}, as parseBlocks gives them. Reference definitions land in `env`.
export function parseStructure(md, text, env = {}) {
  const tokens = [];
  // What markdown-it's own parse does first: line breaks as "\n" (a "\r\n" stays one line).
  md.block.parse(text.replace(/\r\n?|\n/g, '\n').replace(/\0/g, '\uFFFD'), md, env, tokens);
  const starts = lineStarts(text);
  const blocks = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.level !== 0 || !t.map || t.nesting < 0) continue;
    const [l0, l1] = t.map;
    const from = starts[l0];
    let to = l1 < starts.length ? starts[l1] - 1 : text.length;
    while (to > from && (text[to - 1] === '\n' || text[to - 1] === '\r')) to--;
    const b = { from, to: Math.max(from, to), line: l0, endLine: l1, kind: t.type, markup: t.markup };
    if (t.type === 'fence') b.info = t.info;
    if (t.type === 'ordered_list_open') b.start = +(t.attrGet('start') || 1);
    blocks.push(b);
    if (t.nesting === 1) {
      // What showing the block in pieces needs: whether a list is tight, whether a quote
      // holds paragraphs only.
      let tight = true;
      let plain = true;
      for (let depth = 0; i < tokens.length; i++) {
        const k = tokens[i];
        depth += k.nesting;
        if (depth === 0) break;
        if (k.level === 2 && k.type === 'paragraph_open' && !k.hidden) tight = false;
        if (k.level === 1 && k.nesting >= 0 && k.type !== 'paragraph_open' && k.type !== 'inline') plain = false;
      }
      b.tight = tight;
      b.plain = plain;
    }
  }
  return blocks;
}

// Renders the source text of one top-level block on its own: the same HTML as the block
// gets in a parse of the whole document, given the document's reference definitions in `env`.
export function renderBlockText(md, text, env = {}) {
  const tokens = md.parse(text, env);
  return renderBlock(md, { tokens, mapBase: 0 }, text, env);
}

// Whether a block's HTML holds code that the highlighter would colour.
export const wantsHighlight = (html) => html.includes(' class="hljs language-');

// Renders one block (its source text is `text`) to HTML. Text pieces carry data-o/data-e,
// their source offsets relative to the block start, and data-l when the source holds the
// text literally (so every position inside maps to one source position).
// `shift` is taken off every offset (text parsed with lines put before it).
export function renderBlock(md, block, text, env = {}, shift = 0) {
  const starts = lineStarts(text);
  let cell = null;
  for (const t of block.tokens) {
    // Table cells have no line map of their own: they sit in their row, left to right.
    if (t.type === 'tr_open') cell = t.map ? { line: t.map[0], cursor: 0 } : null;
    if (t.type === 'inline') annotateInline(t, text, starts, block.mapBase, t.map ? null : cell);
    else if ((t.type === 'fence' || t.type === 'code_block') && t.map) annotateCode(t, text, starts, block.mapBase);
    if (shift) {
      for (const k of [t, ...(t.children || [])]) {
        if (k.meta && k.meta.o !== undefined) k.meta = { ...k.meta, o: k.meta.o - shift, e: k.meta.e - shift };
      }
    }
  }
  return md.renderer.render(block.tokens, md.options, env);
}

function annotateCode(t, text, starts, mapBase) {
  const base = 0;
  const first = (t.type === 'fence' ? t.map[0] + 1 : t.map[0]) - mapBase;
  if (first >= starts.length) return;
  const o = starts[first];
  const lit =
    text.startsWith(t.content, o) ||
    (t.content.endsWith('\n') &&
      text.length - o === t.content.length - 1 &&
      text.startsWith(t.content.slice(0, -1), o));
  if (lit) t.meta = { o: o - base, e: o + t.content.length - base, lin: true };
}

// Finds where each content line of an inline token sits in its source line.
function locateLines(token, text, starts, mapBase, cell) {
  if (cell) {
    const ln = cell.line - mapBase;
    if (ln < 0 || ln >= starts.length || token.content.includes('\n')) return null;
    const ls = starts[ln];
    const le = ln + 1 < starts.length ? starts[ln + 1] - 1 : text.length;
    const x = text.slice(ls, le).indexOf(token.content, cell.cursor);
    if (x < 0) return null;
    cell.cursor = x + token.content.length;
    return [{ c: 0, d: ls + x }];
  }
  const lines = token.content.split('\n');
  const out = [];
  let cstart = 0;
  for (let k = 0; k < lines.length; k++) {
    const ln = token.map[0] - mapBase + k;
    if (ln >= starts.length) return null;
    const ls = starts[ln];
    const le = ln + 1 < starts.length ? starts[ln + 1] - 1 : text.length;
    const src = text.slice(ls, le);
    const cl = lines[k];
    let x = -1;
    // Prefixes (indent, quote and list markers) come before the content, and only
    // white space may follow it: take the rightmost such place.
    for (let p = src.lastIndexOf(cl); p >= 0; p = p > 0 ? src.lastIndexOf(cl, p - 1) : -1) {
      if (/^[ \t\r]*$/.test(src.slice(p + cl.length))) {
        x = p;
        break;
      }
    }
    if (x < 0) x = src.indexOf(cl);
    if (x < 0) return null;
    out.push({ c: cstart, d: ls + x });
    cstart += cl.length + 1;
  }
  return out;
}

function annotateInline(token, text, starts, mapBase, cell) {
  if ((!token.map && !cell) || !token.children) return;
  const base = 0;
  const lines = locateLines(token, text, starts, mapBase, cell);
  if (!lines) return;
  const content = token.content;
  const off = (c) => {
    let k = lines.length - 1;
    while (k > 0 && lines[k].c > c) k--;
    return lines[k].d + (c - lines[k].c) - base;
  };
  const kids = token.children;
  let cur = 0;
  const links = [];
  const find = (s) => {
    const i = content.indexOf(s, cur);
    return i;
  };
  for (let n = 0; n < kids.length; n++) {
    const k = kids[n];
    let i;
    switch (k.type) {
      case 'text':
        if (!k.content) break;
        i = find(k.content);
        if (i < 0) return;
        k.meta = { o: off(i), e: off(i + k.content.length), lin: true };
        cur = i + k.content.length;
        break;
      case 'text_special':
        i = find(k.markup);
        if (i < 0) return;
        k.meta = { o: off(i), e: off(i + k.markup.length), lin: false };
        cur = i + k.markup.length;
        break;
      case 'softbreak':
      case 'hardbreak':
        i = content.indexOf('\n', cur);
        if (i < 0) return;
        cur = i + 1;
        break;
      case 'code_inline': {
        i = find(k.markup);
        if (i < 0) return;
        const j = content.indexOf(k.content, i + k.markup.length);
        const close = j < 0 ? -1 : content.indexOf(k.markup, j + k.content.length);
        if (j < 0 || close < 0) return;
        if (!k.content.includes('\n') && j + k.content.length <= close) {
          k.meta = { o: off(j), e: off(j + k.content.length), lin: true };
        }
        cur = close + k.markup.length;
        break;
      }
      case 'link_open':
        links.push(k.markup);
        if (k.markup === 'linkify') break;
        i = find(k.markup === 'autolink' ? '<' : '[');
        if (i < 0) return;
        cur = i + 1;
        break;
      case 'link_close': {
        const kind = links.pop();
        if (kind === 'linkify') break;
        if (kind === 'autolink') {
          i = find('>');
          if (i < 0) return;
          cur = i + 1;
          break;
        }
        i = find(']');
        if (i < 0) return;
        cur = skipDestination(content, i + 1);
        break;
      }
      case 'image': {
        i = find('![');
        if (i < 0) return;
        const close = matchBracket(content, i + 1);
        if (close < 0) return;
        cur = skipDestination(content, close + 1);
        break;
      }
      case 'html_inline':
        if (n === 0 && /task-list-item-checkbox/.test(k.content)) {
          const o = off(0) - 3;
          if (/^\[[ xX]\]$/.test(text.slice(base + o, base + o + 3))) k.meta = { o, e: o + 3, lin: false };
        }
        break;
      default:
        if (k.markup) {
          i = find(k.markup);
          if (i < 0) return;
          cur = i + k.markup.length;
        }
    }
  }
}

// Index of the "]" closing the "[" at `open`, or -1.
function matchBracket(s, open) {
  let depth = 0;
  for (let p = open; p < s.length; p++) {
    const c = s[p];
    if (c === '\\') p++;
    else if (c === '[') depth++;
    else if (c === ']' && --depth === 0) return p;
  }
  return -1;
}

// Position after a link destination "(…)" or reference "[…]" starting at `p`, else `p`.
function skipDestination(s, p) {
  if (s[p] === '(') {
    let depth = 0;
    let angle = false;
    for (let q = p; q < s.length; q++) {
      const c = s[q];
      if (c === '\\') q++;
      else if (c === '<') angle = true;
      else if (c === '>') angle = false;
      else if (!angle && c === '(') depth++;
      else if (!angle && c === ')' && --depth === 0) return q + 1;
      else if (c === '"' || c === "'") {
        const end = s.indexOf(c, q + 1);
        if (end > 0) q = end;
      }
    }
    return p;
  }
  if (s[p] === '[') {
    const close = matchBracket(s, p);
    return close < 0 ? p : close + 1;
  }
  return p;
}

const spanFor = (meta, inner, tag = 'span') =>
  `<${tag} data-o="${meta.o}" data-e="${meta.e}"${meta.lin ? ' data-l=""' : ''}>${inner}</${tag}>`;

function highlight(code, lang) {
  // The grammars load on first use; until then code shows plain and is redone after.
  const hljs = lang ? highlighter() : null;
  try {
    if (hljs && hljs.getLanguage(lang)) return hljs.highlight(code, { language: lang, ignoreIllegals: true }).value;
  } catch (_) {
    // Unknown grammar trouble: fall back to plain text.
  }
  return escapeHtml(code);
}

function installRenderRules(md) {
  const rules = md.renderer.rules;
  rules.text = (tokens, idx) => {
    const t = tokens[idx];
    return t.meta ? spanFor(t.meta, escapeHtml(t.content)) : escapeHtml(t.content);
  };
  rules.text_special = rules.text;
  rules.code_inline = (tokens, idx) => {
    const t = tokens[idx];
    const m = t.meta;
    return m
      ? `<code data-o="${m.o}" data-e="${m.e}" data-l="">${escapeHtml(t.content)}</code>`
      : `<code>${escapeHtml(t.content)}</code>`;
  };
  const codeBlock = (t, lang) => {
    const m = t.meta;
    const attrs = m ? ` data-o="${m.o}" data-e="${m.e}" data-l=""` : '';
    const cls = lang ? ` class="hljs language-${escapeHtml(lang)}"` : ' class="hljs"';
    return `<pre><code${cls}${attrs}>${highlight(t.content, lang)}</code></pre>\n`;
  };
  rules.fence = (tokens, idx) => {
    const t = tokens[idx];
    const lang = t.info ? md.utils.unescapeAll(t.info).trim().split(/\s+/)[0] : '';
    return codeBlock(t, lang);
  };
  rules.code_block = (tokens, idx) => codeBlock(tokens[idx], '');
  rules.html_inline = (tokens, idx) => {
    const t = tokens[idx];
    // Only the task-list plugin's own checkbox gets here (raw HTML is off).
    if (t.meta && t.content.startsWith('<input ')) {
      return t.content.replace('<input ', `<input data-o="${t.meta.o}" data-e="${t.meta.e}" `);
    }
    return t.content;
  };
  rules.link_open = (tokens, idx, options, env, slf) => {
    const t = tokens[idx];
    if (!t.attrGet('title') && /^https?:/i.test(t.attrGet('href') || ''))
      t.attrSet('title', `Ctrl+click to open ${t.attrGet('href')}`);
    return slf.renderToken(tokens, idx, options);
  };
  rules.image = (tokens, idx, options, env, slf) => {
    const t = tokens[idx];
    const src = t.attrGet('src') || '';
    const alt = slf.renderInlineAsText(t.children, options, env);
    const title = t.attrGet('title');
    const titleAttr = title ? ` title="${escapeHtml(title)}"` : '';
    if (/^data:image\//i.test(src)) return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"${titleAttr}>`;
    return `<img class="vp-img" data-src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"${titleAttr}>`;
  };
}
