// Edits and the caret never split a "\r\n" or a surrogate pair, and no lone surrogate
// is ever left in the text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Annotation, EditorSelection, EditorState } from '@codemirror/state';
import { splitsUnit, wellFormed, wholeUnits } from '../src/wholeunits.js';

const fromApp = Annotation.define();

function stateOf(text, caret = 0) {
  return EditorState.create({
    doc: text,
    selection: EditorSelection.cursor(caret),
    extensions: [EditorState.lineSeparator.of('\n'), wholeUnits((tr) => !!tr.annotation(fromApp))],
  });
}

test('positions inside a pair', () => {
  const s = stateOf('a\r\nb\ud83d\ude00c\rd\n');
  const inside = [];
  for (let p = 0; p <= s.doc.length; p++) if (splitsUnit(s.doc, p)) inside.push(p);
  assert.deepEqual(inside, [2, 5]);
});

test('lone surrogates become U+FFFD, pairs stay', () => {
  const cases = [
    ['plain', 'plain'],
    ['\ud800', '\ufffd'],
    ['a\udc00b', 'a\ufffdb'],
    ['\ud83d\ude00', '\ud83d\ude00'],
    ['\ude00\ud83d', '\ufffd\ufffd'],
    ['x\ud83d', 'x\ufffd'],
  ];
  for (const [input, want] of cases) assert.equal(wellFormed(input), want, JSON.stringify(input));
});

test('edits are moved out of pairs and made whole', () => {
  const text = 'first line\r\nsecond line\r\n';
  const cases = [
    // [what, transaction spec, text afterwards, caret afterwards]
    [
      'typed after the \\r',
      { changes: { from: 11, insert: 'XY' }, selection: { anchor: 13 }, userEvent: 'input.type' },
      'first lineXY\r\nsecond line\r\n',
      12,
    ],
    [
      'typed before the \\r',
      { changes: { from: 10, insert: 'XY' }, selection: { anchor: 12 }, userEvent: 'input.type' },
      'first lineXY\r\nsecond line\r\n',
      12,
    ],
    [
      'backspace at a line start takes the whole line ending',
      { changes: { from: 11, to: 12 }, userEvent: 'delete.backward' },
      'first linesecond line\r\n',
      10,
    ],
    [
      'delete at a line end takes the whole line ending',
      { changes: { from: 10, to: 11 }, userEvent: 'delete.forward' },
      'first linesecond line\r\n',
      10,
    ],
    [
      'Enter in a CRLF line ends the new line the same way',
      { changes: { from: 5, insert: '\n' }, selection: { anchor: 6 }, userEvent: 'input' },
      'first\r\n line\r\nsecond line\r\n',
      7,
    ],
    [
      'a paragraph break from the rendered pane',
      { changes: { from: 10, insert: '\n\n' }, selection: { anchor: 12 }, userEvent: 'input.rendered' },
      'first line\r\n\r\n\r\nsecond line\r\n',
      14,
    ],
    [
      "the application's own text is left alone",
      { changes: { from: 11, insert: 'Q' }, annotations: fromApp.of(true) },
      'first line\rQ\nsecond line\r\n',
      11,
    ],
    [
      'a lone surrogate typed',
      { changes: { from: 0, insert: 'a\ud800' }, selection: { anchor: 2 }, userEvent: 'input.type' },
      'a\ufffdfirst line\r\nsecond line\r\n',
      2,
    ],
  ];
  for (const [what, spec, want, caret] of cases) {
    const s = stateOf(text, spec.changes.from).update(spec).state;
    assert.equal(s.doc.toString(), want, what);
    assert.equal(s.selection.main.head, caret, what);
  }
});

test('splitting a surrogate pair is not possible', () => {
  const text = 'a\ud83d\ude00b';
  let s = stateOf(text).update({ changes: { from: 2, insert: 'x' }, userEvent: 'input.type' }).state;
  assert.equal(s.doc.toString(), 'ax\ud83d\ude00b');
  s = stateOf(text).update({ changes: { from: 1, to: 2 }, userEvent: 'delete.backward' }).state;
  assert.equal(s.doc.toString(), 'ab');
  s = stateOf(text).update({ changes: { from: 2, to: 3, insert: '\ude01' }, userEvent: 'input' }).state;
  assert.equal(s.doc.toString(), 'a\ufffdb');
});

test('the caret never stands between "\\r" and "\\n"', () => {
  const text = 'one\r\ntwo\r\n';
  for (const userEvent of ['select', 'select.pointer', undefined]) {
    const s = stateOf(text).update({ selection: { anchor: 4 }, userEvent }).state;
    assert.equal(s.selection.main.head, 3, String(userEvent));
  }
  const s = stateOf(text).update({ selection: { anchor: 0, head: 9 } }).state;
  assert.deepEqual([s.selection.main.anchor, s.selection.main.head], [0, 8]);
});
