// What typing and the formatting actions write into the source.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeTyped, paragraphBreak } from '../src/edit.js';
import { applyChanges, formatEdit, stringDoc } from '../src/format.js';

test('typed text is escaped only where it would become markup', () => {
  const cases = [
    // [typed, source line before the caret, context, written]
    ['hello', 'say ', {}, 'hello'],
    ['*', 'a ', {}, '\\*'],
    ['[x]', 'a ', {}, '\\[x\\]'],
    ['_', 'snake', {}, '_'],
    ['_', 'a ', {}, '\\_'],
    ['~', 'a~', {}, '\\~'],
    ['#', '', {}, '\\#'],
    ['#', 'a ', {}, '#'],
    ['-', '> ', {}, '\\-'],
    ['-', '- ', {}, '\\-'],
    ['.', '12', {}, '\\.'],
    ['.', 'a 12', {}, '.'],
    ['&amp;', 'a ', {}, '\\&amp;'],
    ['a & b', 'x ', {}, 'a & b'],
    ['|', 'a ', { table: true }, '\\|'],
    ['|', 'a ', {}, '|'],
    ['*`_', 'x', { code: true }, '*`_'],
  ];
  for (const [typed, before, ctx, want] of cases) {
    assert.equal(escapeTyped(typed, before, ctx), want, `${typed} after ${JSON.stringify(before)}`);
  }
});

test('Enter keeps the kind of block it is pressed in', () => {
  const cases = [
    ['para text', 'para text', {}, { from: 0, insert: '\n\n' }],
    ['- item', '- item', {}, { from: 0, insert: '\n- ' }],
    ['  * [x] done', '  * [x] done', {}, { from: 0, insert: '\n  * [ ] ' }],
    ['9. nine', '9. nine', {}, { from: 0, insert: '\n10. ' }],
    ['- ', '- ', {}, { from: -2, insert: '' }],
    ['> quote', '> quote', {}, { from: 0, insert: '\n>\n> ' }],
    ['code', 'co', { code: true }, { from: 0, insert: '\n' }],
  ];
  for (const [line, before, ctx, want] of cases) assert.deepEqual(paragraphBreak(line, before, ctx), want, line);
});

function run(text, from, to, action) {
  const edit = formatEdit(stringDoc(text), from, to, action);
  if (!edit) return { text, sel: null };
  const out = applyChanges(text, edit.changes);
  return { text: out, sel: edit.selection && out.slice(edit.selection.from, edit.selection.to) };
}

test('inline formatting wraps and toggles off', () => {
  const cases = [
    ['make this bold', 5, 9, 'bold', 'make **this** bold', 'this'],
    ['make **this** bold', 7, 11, 'bold', 'make this bold', 'this'],
    ['make **this** bold', 5, 13, 'bold', 'make this bold', 'this'],
    ['make __this__ bold', 7, 11, 'bold', 'make this bold', 'this'],
    ['a word', 2, 6, 'italic', 'a *word*', 'word'],
    ['a *word*', 3, 7, 'italic', 'a word', 'word'],
    ['a **word**', 4, 8, 'italic', 'a ***word***', 'word'],
    ['a ***word***', 5, 9, 'italic', 'a **word**', 'word'],
    ['a word', 2, 6, 'strikethrough', 'a ~~word~~', 'word'],
    ['a word', 2, 6, 'code', 'a `word`', 'word'],
    ['a `word`', 3, 7, 'code', 'a word', 'word'],
    ['a  word ', 1, 8, 'bold', 'a  **word** ', 'word'],
    ['ab', 1, 1, 'bold', 'a****b', ''],
  ];
  for (const [text, from, to, action, want, sel] of cases) {
    const got = run(text, from, to, action);
    assert.equal(got.text, want, `${action} on ${JSON.stringify(text)}`);
    assert.equal(got.sel, sel, `${action} selection on ${JSON.stringify(text)}`);
  }
});

test('link wraps the selection and selects the address', () => {
  assert.deepEqual(run('see docs here', 4, 8, 'link'), { text: 'see [docs](url) here', sel: 'url' });
  assert.deepEqual(run('x', 1, 1, 'link'), { text: 'x[](url)', sel: 'url' });
});

test('line actions work on every touched line', () => {
  const cases = [
    ['one\ntwo\nthree', 0, 7, 'bulletList', '- one\n- two\nthree'],
    ['- one\n- two', 0, 11, 'bulletList', 'one\ntwo'],
    ['- one\ntwo', 0, 9, 'bulletList', '- one\n- two'],
    ['a\n\nb', 0, 4, 'bulletList', '- a\n\n- b'],
    ['- a\n- b', 4, 7, 'indent', '- a\n  - b'],
    ['1. a\n2. b', 5, 9, 'indent', '1. a\n   2. b'],
    ['  - a\n    - b', 0, 12, 'outdent', '- a\n  - b'],
    ['no indent', 0, 3, 'outdent', 'no indent'],
    ['one\ntwo', 0, 4, 'indent', '  one\ntwo'],
  ];
  for (const [text, from, to, action, want] of cases) {
    assert.equal(run(text, from, to, action).text, want, `${action} on ${JSON.stringify(text)}`);
  }
});
