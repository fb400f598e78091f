// The eight formatting actions as pure edits on a document. `doc` is
// {length, slice(from, to), lineAt(pos) -> {from, to, text}}; the result is
// {changes: [{from, to, insert}] ascending in offsets before the edit, selection: {from, to}
// in offsets after it}, or null when there is nothing to do.
const INLINE = { bold: '**', italic: '*', strikethrough: '~~', code: '`' };
const INDENT = '  ';

export function formatEdit(doc, from, to, action) {
  if (action in INLINE) return toggleInline(doc, from, to, action);
  if (action === 'link') return link(doc, from, to);
  if (action === 'indent' || action === 'outdent' || action === 'bulletList') return lineEdit(doc, from, to, action);
  return null;
}

// A string as a document, for tests and small texts.
export function stringDoc(text) {
  return {
    length: text.length,
    slice: (a, b) => text.slice(a, b),
    lineAt(pos) {
      const from = text.lastIndexOf('\n', pos - 1) + 1;
      let to = text.indexOf('\n', pos);
      if (to < 0) to = text.length;
      return { from, to, text: text.slice(from, to) };
    },
  };
}

// Markers that also count as the same mark when removing it.
const ALIASES = { bold: ['**', '__'], italic: ['*', '_'], strikethrough: ['~~'], code: ['`'] };

function surroundedBy(doc, from, to, m, action) {
  if (from < m.length || to + m.length > doc.length) return false;
  if (doc.slice(from - m.length, from) !== m || doc.slice(to, to + m.length) !== m) return false;
  if (action === 'italic') {
    // "**x**" is bold, not italic; "***x***" is both.
    const c = m[0];
    const before = doc.slice(Math.max(0, from - 3), from);
    const after = doc.slice(to, to + 3);
    const runB = before.length - before.replace(new RegExp(`\\${c}+$`), '').length;
    const runA = after.length - after.replace(new RegExp(`^\\${c}+`), '').length;
    return runB !== 2 && runA !== 2;
  }
  return true;
}

function toggleInline(doc, from, to, action) {
  const m = INLINE[action];
  for (const alias of ALIASES[action]) {
    if (surroundedBy(doc, from, to, alias, action)) {
      const n = alias.length;
      return {
        changes: [
          { from: from - n, to: from, insert: '' },
          { from: to, to: to + n, insert: '' },
        ],
        selection: { from: from - n, to: to - n },
      };
    }
    const inner = doc.slice(from, to);
    if (
      inner.length >= 2 * alias.length + 1 &&
      inner.startsWith(alias) &&
      inner.endsWith(alias) &&
      (action !== 'italic' || !inner.startsWith(alias + alias) || inner.startsWith(alias.repeat(3)))
    ) {
      const n = alias.length;
      return {
        changes: [
          { from, to: from + n, insert: '' },
          { from: to - n, to, insert: '' },
        ],
        selection: { from, to: to - 2 * n },
      };
    }
  }
  // Keep surrounding white space outside the marks: "** x**" would not be bold.
  let a = from;
  let b = to;
  const sel = doc.slice(from, to);
  while (a < b && /\s/.test(sel[a - from])) a++;
  while (b > a && /\s/.test(sel[b - 1 - from])) b--;
  if (a === b && from !== to) {
    a = from;
    b = to;
  }
  return {
    changes: [
      { from: a, to: a, insert: m },
      { from: b, to: b, insert: m },
    ],
    selection: { from: a + m.length, to: b + m.length },
  };
}

function link(doc, from, to) {
  const text = doc.slice(from, to);
  const placeholder = 'url';
  const tail = `](${placeholder})`;
  const urlStart = to + 1 + 2;
  return {
    changes: [
      { from, to: from, insert: '[' },
      { from: to, to, insert: tail },
    ],
    selection: { from: urlStart, to: urlStart + placeholder.length },
    text,
  };
}

// The lines touched by [from, to]; a selection ending at a line start leaves that line out.
function touchedLines(doc, from, to) {
  const lines = [];
  let line = doc.lineAt(from);
  for (;;) {
    lines.push(line);
    if (line.to >= to || line.to >= doc.length) break;
    const next = doc.lineAt(line.to + 1);
    if (next.from >= to && to > from) break;
    line = next;
  }
  return lines;
}

const BULLET = /^([ \t]*)([-*+])[ \t]/;

function lineEdit(doc, from, to, action) {
  const lines = touchedLines(doc, from, to);
  const changes = [];
  if (action === 'indent') {
    for (const l of lines) {
      if (lines.length > 1 && l.text.trim() === '') continue;
      const ordered = /^[ \t]*(\d{1,9}[.)])[ \t]/.exec(l.text);
      changes.push({ from: l.from, to: l.from, insert: ordered ? ' '.repeat(ordered[1].length + 1) : INDENT });
    }
  } else if (action === 'outdent') {
    for (const l of lines) {
      const lead = /^(\t| {1,4})/.exec(l.text);
      if (!lead) continue;
      let n = lead[1].length;
      const ordered = /^ *(\d{1,9}[.)])[ \t]/.exec(l.text.slice(n));
      if (lead[1] !== '\t' && !ordered) n = Math.min(n, INDENT.length);
      changes.push({ from: l.from, to: l.from + n, insert: '' });
    }
  } else {
    const content = lines.filter((l) => l.text.trim() !== '');
    const all = content.length > 0 && content.every((l) => BULLET.test(l.text));
    for (const l of content.length ? content : lines) {
      const bullet = BULLET.exec(l.text);
      if (all) {
        changes.push({ from: l.from + bullet[1].length, to: l.from + bullet[0].length, insert: '' });
      } else if (!bullet) {
        const indent = /^[ \t]*/.exec(l.text)[0].length;
        changes.push({ from: l.from + indent, to: l.from + indent, insert: '- ' });
      }
    }
  }
  if (!changes.length) return null;
  return { changes, selection: null };
}

// Applies changes (ascending, offsets before the edit) to a string; for tests and mapping.
export function applyChanges(text, changes) {
  let out = text;
  for (let i = changes.length - 1; i >= 0; i--) {
    const c = changes[i];
    out = out.slice(0, c.from) + c.insert + out.slice(c.to);
  }
  return out;
}
