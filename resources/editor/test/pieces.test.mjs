// Blocks of many lines are held in pieces: found chunk by chunk and edited piece by piece,
// they must still make the top-level blocks of one parse of the whole text, and their
// pieces, rendered one by one, must show what the whole block shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ChangeSet, Text } from '@codemirror/state';
import { createMarkdown, parseBlocks, renderBlock } from '../src/markdown.js';
import { BlockIndex, blockSource } from '../src/blocks.js';
import { renderPiece } from '../src/pieces.js';

const md = createMarkdown();
const docOf = (text) => Text.of(text.split('\n'));
const shape = (blocks) => blocks.map((b) => `${b.from}-${b.to}@${b.line}`).join(' ');

const WORDS = 'lorem ipsum *dolor* sit amet `code` consectetur [link](http://a.example) elit sed do tempor'.split(' ');
function lines(n, seed, make) {
  const out = [];
  for (let i = 0; i < n; i++) {
    let l = '';
    for (let k = 0; k < 8; k++) l += `${WORDS[(seed + i * 7 + k * 3) % WORDS.length]} `;
    out.push(make(l.trim(), i));
  }
  return out.join('\n');
}

const N = 2500;
const SHAPES = {
  paragraph: () => lines(N, 1, (l) => l),
  bullets: () => lines(N, 2, (l) => `- ${l}`),
  ordered: () => lines(N, 3, (l, i) => `${i + 1}. ${l}`),
  nested: () => lines(N, 4, (l, i) => (i % 3 ? `  - ${l}` : `* ${l}`)),
  indented: () => lines(N, 13, (l, i) => (i % 4 ? `  - ${l}` : `  - ${l}\n\n    more`)),
  loose: () => lines(N, 5, (l, i) => (i === N - 3 ? '' : `- ${l}`)),
  table: () => `| a | b |\n|---|:-:|\n${lines(N, 6, (l) => `| ${l.slice(0, 20)} | ${l.slice(20)} |`)}`,
  quote: () => lines(N, 7, (l) => `> ${l}`),
  fence: () => `\`\`\`js\n${lines(N, 8, (l) => `let x = "${l}";`)}\n\`\`\``,
  openFence: () => `~~~\n${lines(N, 9, (l) => l)}`,
  code: () => lines(N, 10, (l) => `    ${l}`),
};
const around = (body) => `# Title\n\nBefore.\n\n${body}\n\nAfter *this*.\n`;

function indexOf(text) {
  const ix = new BlockIndex(md);
  ix.reset(docOf(text));
  while (ix.step());
  return ix;
}

const strip = (html) =>
  html
    .replace(/ data-[oel]="\d*"/g, '')
    .replace(/<[^>]+>/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();

test('a long block is found in pieces, slice by slice, as one parse finds it', () => {
  for (const [name, make] of Object.entries(SHAPES)) {
    const text = around(make());
    const ix = indexOf(text);
    assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, text).blocks), name);
    const pieces = ix.blocks.filter((b) => b.group);
    assert.ok(pieces.length > 20, `${name}: ${pieces.length} pieces`);
    for (const p of pieces) assert.ok(p.endLine - p.line <= 200, `${name}: a piece of ${p.endLine - p.line} lines`);
  }
});

test('the pieces of a block show what the whole block shows', () => {
  for (const [name, make] of Object.entries(SHAPES)) {
    const text = around(make());
    const doc = docOf(text);
    const ix = indexOf(text);
    const parsed = parseBlocks(md, text);
    const whole = parsed.blocks.find((b) => b.endLine - b.line > 100);
    const full = renderBlock(md, whole, text.slice(whole.from, whole.to), parsed.env);
    const html = ix.blocks
      .filter((b) => b.group)
      .map((p) => renderPiece(md, p, blockSource(doc, p), ix.env))
      .join('');
    assert.equal(strip(html), strip(full), name);
    // Items keep their numbers, and a loose list stays loose in every piece.
    if (name === 'ordered') {
      const starts = [...html.matchAll(/<ol(?: start="(\d+)")?>/g)].map((m) => +(m[1] || 1));
      const firsts = ix.blocks.filter((b) => b.group).map((p) => +doc.line(p.line + 1).text.match(/^\d+/)[0]);
      assert.deepEqual(starts, firsts);
    }
    if (name === 'loose') assert.equal((html.match(/<li>\s*<p>/g) || []).length, N - 1);
    if (name === 'bullets' || name === 'nested') assert.ok(!html.includes('<p>'), name);
    if (name === 'table') assert.equal((html.match(/<thead>/g) || []).length, 1);
    // Every mapped piece of text points at its own source.
    for (const p of ix.blocks.filter((b) => b.group)) {
      const src = blockSource(doc, p);
      const one = renderPiece(md, p, src, ix.env);
      for (const m of one.matchAll(/<(span|code)[^>]*? data-o="(\d+)" data-e="(\d+)" data-l="">([^<]*)<\/\1>/g)) {
        const want = m[4]
          .replace(/&lt;/g, '<')
          .replace(/&gt;/g, '>')
          .replace(/&quot;/g, '"')
          .replace(/&amp;/g, '&');
        const got = src.slice(+m[2], +m[3]);
        if (got.replace(/\n$/, '') !== want.replace(/\n$/, ''))
          assert.fail(
            `${name} at ${p.line} ${p.first} ${p.last}: ${JSON.stringify(got.slice(-80))} ${JSON.stringify(want.slice(-80))} ${got.length} ${want.length}`,
          );
      }
    }
  }
});

test('typing inside a long block changes the pieces around the caret only', () => {
  for (const [name, make] of Object.entries(SHAPES)) {
    const text = around(make());
    let doc = docOf(text);
    const ix = indexOf(text);
    const count = ix.blocks.length;
    // In the middle, then at the end of the block.
    const whole = parseBlocks(md, text).blocks.find((b) => b.endLine - b.line > 100);
    const lastLine = name === 'fence' ? doc.lineAt(whole.to).number - 1 : doc.lineAt(whole.to).number;
    for (const at of [
      doc.line(whole.line + 1 + Math.floor((whole.endLine - whole.line) / 2)).to,
      doc.line(lastLine).to,
    ]) {
      for (const ch of 'ab c') {
        const changes = ChangeSet.of([{ from: at, insert: ch }], doc.length);
        doc = changes.apply(doc);
        const removed = ix.applyChanges(doc, changes);
        assert.ok(ix.done, `${name}: the pass had to start again`);
        assert.ok(removed.length <= 2, `${name}: ${removed.length} pieces changed`);
        assert.equal(ix.blocks.length, count, name);
      }
    }
    assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, doc.toString()).blocks), name);
  }
});

test('edits of every kind inside and around long blocks keep the index equal to a fresh parse', () => {
  const inserts = ['x', '\n', '\n\n', '```', '- ', '1. ', '> ', '    ', '# ', '===\n', '| x |', ''];
  for (const [name, make] of Object.entries(SHAPES)) {
    let seed = name.length * 7919;
    const rnd = (n) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    const text = around(make());
    let doc = docOf(text);
    const ix = new BlockIndex(md);
    ix.reset(doc);
    for (let i = 0; i < 60; i++) {
      if (rnd(2) === 0) for (let k = rnd(8); k > 0; k--) ix.step();
      const from = rnd(doc.length + 1);
      const to = Math.min(doc.length, from + (rnd(4) ? 0 : rnd(200)));
      const changes = ChangeSet.of([{ from, to, insert: inserts[rnd(inserts.length)] }], doc.length);
      doc = changes.apply(doc);
      ix.applyChanges(doc, changes);
      if (i % 6 === 5) {
        while (ix.step());
        assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, doc.toString()).blocks), `${name} edit ${i}`);
        for (const b of ix.blocks)
          assert.ok(
            b.from <= b.to && b.line < b.endLine,
            `${name} edit ${i}: ${JSON.stringify([b.from, b.to, b.line, b.endLine])}`,
          );
      }
    }
  }
});

test('a long block that cannot be split shows as its source text, in pieces that edits keep', () => {
  // A list of one long item, and a quote holding a list: no line may start a piece.
  for (const body of [
    lines(3000, 11, (l, i) => (i ? `  ${l}` : `- ${l}`)),
    lines(3000, 12, (l, i) => (i % 2 ? `> - ${l}` : `> ${l}`)),
  ]) {
    const text = around(body);
    let doc = docOf(text);
    const ix = indexOf(text);
    assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, text).blocks));
    const pieces = ix.blocks.filter((b) => b.group);
    assert.ok(pieces.length > 20 && pieces.every((p) => p.group.kind === 'source'));
    const src = blockSource(doc, pieces[3]);
    assert.equal(
      renderPiece(md, pieces[3], src, ix.env),
      `<pre class="vp-source"><code data-o="0" data-e="${src.length - 1}" data-l="">${src.slice(0, -1).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')}</code></pre>`,
    );
    const at = pieces[10].from + 3;
    const changes = ChangeSet.of([{ from: at, insert: 'x' }], doc.length);
    doc = changes.apply(doc);
    ix.applyChanges(doc, changes);
    while (ix.step());
    assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, doc.toString()).blocks));
    assert.ok(ix.blocks.filter((b) => b.group).length > 20);
  }
});

// Blocks shown as their source text: a list of one item of many paragraphs ending in a lazy
// line, a quote holding lists, an item holding a fence and an HTML comment.
const SOURCE_SHAPES = {
  item: () => `${lines(1100, 14, (l, i) => (i ? `${i % 20 ? '' : '\n'}  ${l}` : `- ${l}`))}\nlazy line`,
  quoteLists: () => lines(1100, 15, (l, i) => (i % 3 ? `> - ${l}` : `> ${l}`)),
  fenced: () =>
    lines(1100, 16, (l, i) =>
      i ? ['   ```', `   ${l}`, '   ```', `   ${l}`, '   <!--', `   ${l}`, '   -->'][i % 7] : `1. ${l}`,
    ),
};

test('typing inside a block shown as its source text changes the pieces around the caret only', () => {
  for (const [name, make] of Object.entries(SOURCE_SHAPES)) {
    const text = around(make());
    let doc = docOf(text);
    const ix = indexOf(text);
    assert.ok(ix.blocks.filter((b) => b.group && b.group.kind === 'source').length > 20, name);
    const count = ix.blocks.length;
    const whole = parseBlocks(md, text).blocks.find((b) => b.endLine - b.line > 100);
    for (const ln of [whole.line + 2 + Math.floor((whole.endLine - whole.line) / 2), whole.endLine - 1]) {
      const line = doc.line(ln + 1);
      if (!/[a-z]$/.test(line.text)) continue;
      for (const [from, to, insert] of [
        [line.to, line.to, 'a'],
        [line.to, line.to, ' b'],
        [line.to - 1, line.to, ''],
      ]) {
        const changes = ChangeSet.of([{ from, to, insert }], doc.length);
        doc = changes.apply(doc);
        const removed = ix.applyChanges(doc, changes);
        assert.ok(ix.done, `${name}: the block was found again`);
        assert.ok(removed.length <= 1, `${name}: ${removed.length} pieces changed`);
        assert.equal(ix.blocks.length, count, name);
      }
    }
    assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, doc.toString()).blocks), name);
  }
});

test('edits that could move the end of a block shown as its source text find it again', () => {
  const inserts = ['x', '\n', '\n\n', '```', '~~~', '-->', '>', '<', '|', '| - |', '- ', '  ', '===', '[a]: /u', ''];
  for (const [name, make] of Object.entries(SOURCE_SHAPES)) {
    let seed = name.length * 7907;
    const rnd = (n) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    const text = around(make());
    let doc = docOf(text);
    const ix = indexOf(text);
    for (let i = 0; i < 40; i++) {
      // Mostly within a line of the block: at its start, after its marks, in its text.
      const line = doc.line(5 + rnd(doc.lines - 6));
      const from = line.from + [0, 1, 2, 3, 4, line.length][rnd(6)];
      const to = Math.min(line.to, from + (rnd(4) ? 0 : rnd(6)));
      const changes = ChangeSet.of(
        [{ from: Math.min(from, line.to), to, insert: inserts[rnd(inserts.length)] }],
        doc.length,
      );
      doc = changes.apply(doc);
      ix.applyChanges(doc, changes);
      while (ix.step());
      assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, doc.toString()).blocks), `${name} edit ${i}`);
    }
  }
});

test('an edit within a line that moves the end of a block shown as its source text finds it again', () => {
  // The item ends in a lazy line, which goes on only from a paragraph: a fence opened, or a
  // table headed, anywhere in the item ends the list before it.
  const body = lines(1100, 17, (l, i) => (i === 0 ? `- ${l}` : i === 701 ? '  --- | ---' : `  ${l}`));
  const text = around(`${body}\nlazy line`);
  for (const [line, insert] of [
    [700, '  ```'],
    [700, '  ~~~ js'],
    [700, '  a | b'],
    [900, '  x | y'],
  ]) {
    let doc = docOf(text);
    const ix = indexOf(text);
    const at = doc.line(line + 5);
    const changes = ChangeSet.of([{ from: at.from, to: at.to, insert }], doc.length);
    doc = changes.apply(doc);
    ix.applyChanges(doc, changes);
    while (ix.step());
    assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, doc.toString()).blocks), insert);
  }
});

test('prose with a very long line is parsed in parts, each mapped onto its own source', () => {
  const long = Array.from({ length: 3000 }, (_, i) => `word${i} *em* [x](http://a.example/${i})`).join(' ');
  for (const text of [long, `First line\n${long}\nlast line`, '[x](http://'.repeat(3000)]) {
    const p = { group: { kind: 'paragraph_open' }, first: true, last: true };
    const html = renderPiece(md, p, text, {});
    if (!text.startsWith('[x](http://[')) {
      const whole = renderBlock(md, parseBlocks(md, text).blocks[0], text, {});
      assert.equal(strip(html), strip(whole));
    }
    let mapped = 0;
    // Each part's offsets count from its data-b.
    const parts = html.split(/<span class="vp-part" data-b="(\d+)">/);
    assert.ok(parts.length > 3, 'shown in parts');
    for (let k = 1; k < parts.length; k += 2) {
      const base = +parts[k];
      for (const m of parts[k + 1].matchAll(
        /<(span|code)[^>]*? data-o="(\d+)" data-e="(\d+)" data-l="">([^<]*)<\/\1>/g,
      )) {
        const want = m[4]
          .replace(/&lt;/g, '<')
          .replace(/&gt;/g, '>')
          .replace(/&quot;/g, '"')
          .replace(/&amp;/g, '&');
        assert.equal(text.slice(base + +m[2], base + +m[3]), want);
        mapped += want.length;
      }
    }
    // Every character is text that maps back (the links' markup aside).
    const visible = html
      .replace(/<br>\n/g, '')
      .replace(/<\/p>\n$/, '')
      .replace(/<[^>]+>/g, '')
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"')
      .replace(/&amp;/g, '&');
    assert.equal(mapped, visible.length);
  }
});
