// What typing in the rendered pane writes into the Markdown source: the typed text,
// escaped where it would otherwise turn into markup, and the line break that keeps
// the current block's kind (a new list item inside a list, a new paragraph elsewhere).

// The part of a source line before the content: indent, quote markers, list marker, task box.
const LINE_PREFIX = /^[ \t]*(?:>[ \t]?)*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?(?:\[[ xX]\][ \t]+)?/;

// `before` is the source line up to the insertion point, `prev` the source character
// just before it; `ctx.code` inside code (nothing is escaped), `ctx.table` inside a table.
export function escapeTyped(text, before, ctx = {}) {
  if (ctx.code) return text;
  let out = '';
  let line = before;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const prev = line.length ? line[line.length - 1] : '';
    const atContentStart = LINE_PREFIX.exec(line)[0].length === line.length;
    let piece = c;
    if (c === '\n') {
      line = '';
      out += c;
      continue;
    }
    if ('\\`*[]<'.includes(c)) piece = '\\' + c;
    else if (c === '_' && !/[\p{L}\p{N}]/u.test(prev)) piece = '\\_';
    else if (c === '~' && prev === '~') piece = '\\~';
    else if (c === '|' && ctx.table) piece = '\\|';
    else if (c === '&' && /^&(?:#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/.test(text.slice(i)))
      piece = '\\&';
    else if (atContentStart && '#>-+='.includes(c)) piece = '\\' + c;
    else if (
      (c === '.' || c === ')') &&
      /^\d{1,9}$/.test(line.slice(LINE_PREFIX.exec(line)[0].length)) &&
      LINE_PREFIX.exec(line)[0].length < line.length
    ) {
      piece = '\\' + c;
    }
    out += piece;
    line += piece;
  }
  return out;
}

// What Enter inserts at a point whose source line starts with `lineText` (the whole line)
// and whose text before the point is `before`. Returns {from, insert} relative to the
// point (from ≤ 0 removes an empty list item's marker to end the list).
export function paragraphBreak(lineText, before, ctx = {}) {
  if (ctx.code) return { from: 0, insert: '\n' };
  const item = /^([ \t]*(?:>[ \t]?)*)([-*+]|(\d{1,9})([.)]))([ \t]+)(\[[ xX]\][ \t]+)?/.exec(lineText);
  if (item) {
    if (lineText.trim() === item[0].trim() && before.length >= item[0].trimEnd().length) {
      // Enter on an empty item ends the list.
      return { from: -before.length, insert: '' };
    }
    const marker = item[3] ? `${Number(item[3]) + 1}${item[4]}` : item[2];
    return { from: 0, insert: `\n${item[1]}${marker}${item[5]}${item[6] ? '[ ] ' : ''}` };
  }
  const quote = /^[ \t]*(?:>[ \t]?)+/.exec(lineText);
  if (quote) return { from: 0, insert: `\n${quote[0].trimEnd()}\n${quote[0]}` };
  return { from: 0, insert: '\n\n' };
}
