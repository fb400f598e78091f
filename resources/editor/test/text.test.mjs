// Checksums and deltas: what the application's copy of the text depends on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ChangeSet, Text } from '@codemirror/state';
import { djb2, hashDoc } from '../src/hash.js';
import { changeTriples, minimalChange } from '../src/delta.js';
import { applyChanges } from '../src/format.js';

test('djb2 over UTF-16 code units', () => {
  assert.equal(djb2(''), 5381);
  assert.equal(djb2('a'), (5381 * 33 + 97) >>> 0);
  // Wraps modulo 2^32 and stays unsigned on long input.
  const long = 'x'.repeat(10000) + '😀';
  let h = 5381;
  for (let i = 0; i < long.length; i++) h = Number((BigInt(h) * 33n + BigInt(long.charCodeAt(i))) % 4294967296n);
  assert.equal(djb2(long), h);
  // The document form hashes chunk by chunk to the same value.
  const text = 'line one\nline 😀 two\n\nthree';
  assert.equal(hashDoc(Text.of(text.split('\n'))), djb2(text));
});

test('the document hash stays equal to a whole pass over the text through edits of a large tree', () => {
  const lines = [];
  for (let i = 0; i < 5000; i++) lines.push(i % 7 ? `line ${i} with some text 😀` : '');
  let doc = Text.of(lines);
  assert.equal(hashDoc(doc), djb2(doc.toString()));
  let seed = 11;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const inserts = ['x', '\n', '', 'two\nlines', '😀'];
  for (let i = 0; i < 60; i++) {
    const from = rnd(doc.length + 1);
    const to = Math.min(doc.length, from + rnd(3) * rnd(400));
    doc = doc.replace(from, to, Text.of(inserts[rnd(inserts.length)].split('\n')));
    assert.equal(hashDoc(doc), djb2(doc.toString()), `after edit ${i}`);
  }
  assert.equal(hashDoc(Text.empty), 5381);
});

test('deltas list ascending changes in offsets of the text before the edit', () => {
  const before = 'hello world';
  const cs = ChangeSet.of(
    [
      { from: 0, insert: 'a' },
      { from: 5, to: 7 },
    ],
    before.length,
  );
  const triples = changeTriples(cs);
  assert.deepEqual(triples, [
    [0, 0, 'a'],
    [5, 7, ''],
  ]);
  assert.equal(
    applyChanges(
      before,
      triples.map(([from, to, insert]) => ({ from, to, insert })),
    ),
    'ahelloorld',
  );
});

test('the smallest replacement between two texts', () => {
  const cases = [
    ['abc', 'abc', null],
    ['', 'x', { from: 0, to: 0, insert: 'x' }],
    ['one\ntwo\n', 'one\n2\ntwo\n', { from: 4, to: 4, insert: '2\n' }],
    ['aaaa', 'aa', { from: 2, to: 4, insert: '' }],
    ['x😀y', 'x😁y', { from: 1, to: 3, insert: '😁' }],
    ['😀', '', { from: 0, to: 2, insert: '' }],
  ];
  for (const [a, b, want] of cases) {
    const got = minimalChange(a, b);
    assert.deepEqual(got, want, `${JSON.stringify(a)} -> ${JSON.stringify(b)}`);
    if (got) assert.equal(a.slice(0, got.from) + got.insert + a.slice(got.to), b);
  }
});
