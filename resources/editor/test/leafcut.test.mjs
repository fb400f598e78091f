// The source pane's parser ends a paragraph or table after a bounded length, so a key in a
// block of many thousand lines re-parses a few bounded blocks instead of the whole block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parser } from '@lezer/markdown';
import { TreeFragment } from '@lezer/common';
import { leafCut } from '../src/leafcut.js';
import { treeShape } from './trees.mjs';

const cut = parser.configure([leafCut()]);
const paragraph = Array.from(
  { length: 6000 },
  (_, i) => `Line ${i} of a *long* paragraph with [a link](http://a.example)`,
).join('\n');
const table = `| a | b |\n|---|---|\n${Array.from({ length: 6000 }, (_, i) => `| ${i} | row of a long table |`).join('\n')}`;

function leaves(tree) {
  const out = [];
  tree.iterate({
    enter: (n) => {
      if (n.name === 'Paragraph' || n.name === 'Table') out.push([n.from, n.to]);
    },
  });
  return out;
}

test('a block of many lines is parsed in bounded parts that an edit parses again alone', () => {
  for (const text of [paragraph, table]) {
    const tree = cut.parse(text);
    const parts = leaves(tree);
    assert.ok(parts.length > 10, `${parts.length} parts`);
    for (const [a, b] of parts) assert.ok(b - a < 20000, `a part of ${b - a} characters`);
    assert.equal(parts[0][0], 0);
    assert.equal(parts[parts.length - 1][1], text.length);
    // An edit in the middle: the incremental parse equals a fresh one, and the parts
    // before the edit are the same.
    const i = text.indexOf('Line 3000');
    const at = (i >= 0 ? i : text.indexOf('| 3000')) + 4;
    const changed = text.slice(0, at) + 'xyz' + text.slice(at);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
      { fromA: at, toA: at, fromB: at, toB: at + 3 },
    ]);
    const again = cut.parse(changed, fragments);
    assert.deepEqual(leaves(again), leaves(cut.parse(changed)));
    assert.deepEqual(
      leaves(again).filter(([, b]) => b < at),
      parts.filter(([, b]) => b < at),
    );
  }
});

test('a block is cut only where a line starts prose or a row again', () => {
  // Lines that would start a list on their own stay in the paragraph.
  const text = `Start\n${Array.from({ length: 3000 }, (_, i) => `2. line ${i} of the same paragraph`).join('\n')}`;
  const names = new Set();
  cut.parse(text).iterate({
    enter: (n) => {
      names.add(n.name);
    },
  });
  assert.deepEqual(leaves(cut.parse(text)), [[0, text.length]]);
  assert.ok(!names.has('OrderedList'));
});

// A document of one line of 300 KB with marks, and a cutting parser that counts the
// characters whose inline marks it parses.
function longLineAndParser() {
  let line = '';
  for (let i = 0; line.length < 300000; i++)
    line += `Word ${i} with *emphasis*, \`code\` and a [link](http://a.example) `;
  const p = parser.configure([leafCut()]);
  const inline = p.parseInline;
  const counted = { parsed: 0 };
  p.parseInline = function (t, o) {
    counted.parsed += t.length;
    return inline.call(this, t, o);
  };
  return { text: `# Title\n\n${line}\n\nAfter.\n`, p, counted };
}

test('one line of hundreds of kilobytes: a key parses the inline marks of its part alone', () => {
  const { text, p, counted } = longLineAndParser();
  const tree = p.parse(text);
  // No mark spans a space, so no cut changes a node: the tree is the library's own.
  assert.equal(treeShape(tree), treeShape(parser.parse(text)));
  for (const [at, insert, del] of [
    [text.indexOf('Word 2000 ') + 4, 'xy', 0],
    [text.indexOf('Word 3000 ') + 8, ' *b* ', 0],
    [text.indexOf(' Word 4000 '), '', 1],
  ]) {
    const changed = text.slice(0, at) + insert + text.slice(at + del);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
      { fromA: at, toA: at + del, fromB: at, toB: at + insert.length },
    ]);
    counted.parsed = 0;
    const again = p.parse(changed, fragments);
    assert.ok(counted.parsed < 20000, `${counted.parsed} characters parsed again for one edit`);
    assert.equal(treeShape(again), treeShape(parser.parse(changed)));
  }
});

test('one line split in two by a new paragraph, and joined again, parses little again', () => {
  const { text, p, counted } = longLineAndParser();
  let tree = p.parse(text);
  const at = text.indexOf('Word 2500 ');
  const split = `${text.slice(0, at)}\n\n${text.slice(at)}`;
  for (const [before, after, change] of [
    [text, split, { fromA: at, toA: at, fromB: at, toB: at + 2 }],
    [split, text, { fromA: at, toA: at + 2, fromB: at, toB: at }],
  ]) {
    counted.parsed = 0;
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [change]);
    tree = p.parse(after, fragments);
    assert.ok(counted.parsed < 40000, `${counted.parsed} characters parsed again (of ${before.length})`);
    assert.equal(treeShape(tree), treeShape(parser.parse(after)));
  }
});
