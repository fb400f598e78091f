// The rendered pane's block index: found slice by slice and kept in step with edits, it
// must always equal the top-level blocks of one parse of the whole text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ChangeSet, Text } from '@codemirror/state';
import { createMarkdown, parseBlocks, parseStructure } from '../src/markdown.js';
import { BlockIndex } from '../src/blocks.js';

const md = createMarkdown();
const SECTION =
  '## Heading\n\nA paragraph with **bold** and a [ref][r].\nIts second line.\n\n' +
  '- one\n- two\n\n  continued item\n- [ ] task\n\n> quoted\nlazy line\n\n```js\nlet a = 1;\n\n\nlet b;\n```\n\n' +
  '    indented code\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nSetext\n===\n\n[r]: https://r.example\n\n';

// Where a block ends in lines may take in the blank lines after it or not; its text may not.
const shape = (blocks) => blocks.map((b) => `${b.from}-${b.to}@${b.line}`).join(' ');
const docOf = (text) => Text.of(text.split('\n'));

function runToEnd(ix) {
  while (ix.step());
}

test('blocks found slice by slice equal those of one parse', () => {
  let text = '# Doc\n\n';
  while (text.length < 120000) text += SECTION;
  text += '```\nan open fence to the end\n\n';
  const ix = new BlockIndex(md);
  ix.reset(docOf(text));
  runToEnd(ix);
  assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, text).blocks));
  assert.deepEqual(Object.keys(ix.env.references), ['R']);
});

test('edits keep the index equal to a fresh parse, also while the pass is under way', () => {
  let text = '';
  while (text.length < 30000) text += SECTION;
  const inserts = ['x', '\n', '\n\n', '```', '- ', '> ', '    ', '# ', '[r]: u\n', '===\n', ''];
  for (const seed0 of [3, 17]) {
    let seed = seed0;
    const rnd = (n) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    let doc = docOf(text);
    const ix = new BlockIndex(md);
    ix.reset(doc);
    for (let i = 0; i < 150; i++) {
      if (rnd(3) === 0) ix.step();
      const from = rnd(doc.length + 1);
      const to = Math.min(doc.length, from + (rnd(4) ? 0 : rnd(60)));
      const changes = ChangeSet.of([{ from, to, insert: inserts[rnd(inserts.length)] }], doc.length);
      doc = changes.apply(doc);
      ix.applyChanges(doc, changes);
      if (i % 10 === 9) {
        runToEnd(ix);
        const full = parseBlocks(md, doc.toString());
        assert.equal(shape(ix.topBlocks()), shape(full.blocks), `seed ${seed0} edit ${i}`);
        assert.deepEqual(Object.keys(ix.env.references || {}).sort(), Object.keys(full.env.references || {}).sort());
      }
    }
  }
});

test('a text with CRLF line breaks gives the blocks of one parse', () => {
  const text = SECTION.replace(/\n/g, '\r\n').repeat(20);
  const ix = new BlockIndex(md);
  ix.reset(docOf(text));
  runToEnd(ix);
  assert.equal(shape(ix.topBlocks()), shape(parseBlocks(md, text).blocks));
});

test('positions: lines and heights map back and forth', () => {
  let text = '';
  while (text.length < 20000) text += SECTION;
  const ix = new BlockIndex(md);
  ix.reset(docOf(text));
  runToEnd(ix);
  for (const line of [0, 10.5, 100, 333.25, ix.blocks[ix.blocks.length - 1].line]) {
    const y = ix.yForLine(line);
    const back = ix.lineAtY(y);
    const i = ix.indexAtY(y);
    const b = ix.blocks[i];
    // Lines between blocks (blank ones) map to the next block's top.
    assert.ok(
      Math.abs(back - line) < 1e-6 || (line >= ix.blocks[Math.max(0, i - 1)].endLine && back === b.line),
      `line ${line}`,
    );
  }
  assert.equal(ix.totalHeight(), ix.top(ix.blocks.length));
});

test('an edit within a line gives the blocks and definitions of one parse', () => {
  const kinds = (blocks) => blocks.map((b) => `${b.from}-${b.to}@${b.line}:${b.kind}`).join(' ');
  // [text, the text edited, what replaces it]
  const cases = [
    ['# T\n\nOne line\nand two\n\nAfter\n', 'and two', 'and two more'],
    ['# T\n\nOne line\nand two\n\nAfter\n', 'One', 'Only one'],
    ['Lone line', 'line', 'lines of text'],
    ['Text\n2. not a list\n\n> q\n', 'not', 'still not'],
    // A definition made or broken by a line after its first.
    ['[foo]:\n/u rl\n\n[x][foo]\n', 'u rl', 'url'],
    ['[foo]: /url\n"titl\n\n[x][foo]\n', 'titl', 'title"'],
    ['[foo]: /url\n"ti\ntl\n\n[x][foo]\n', 'tl', 'tl"'],
    ['[foo\nbar] x\n\n[x][foo bar]\n', 'bar] x', 'bar]: /u'],
    ['  [foo]:\n/url x\n\nPara\n', 'url x', 'url'],
    // Definitions broken by an edit outside every block: a label over two lines, an escaped "]".
    ['[foo\nbar]: /x\nText\n\n[y][foo bar]\n', '/x', ')'],
    ['[a\\]b]: /x\nText\n\n[y][a\\]b]\n', '/x', ')'],
  ];
  for (const [text, what, insert] of cases) {
    let doc = docOf(text);
    const ix = new BlockIndex(md);
    ix.reset(doc);
    runToEnd(ix);
    const from = text.indexOf(what);
    const changes = ChangeSet.of([{ from, to: from + what.length, insert }], doc.length);
    doc = changes.apply(doc);
    ix.applyChanges(doc, changes);
    runToEnd(ix);
    const env = {};
    const full = parseStructure(md, doc.toString(), env);
    assert.equal(kinds(ix.blocks), kinds(full), `${JSON.stringify(text)}: ${insert}`);
    assert.deepEqual(Object.keys(ix.env.references || {}), Object.keys(env.references || {}), insert);
  }
});
