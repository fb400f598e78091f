// A long line is cut into parts where its words say; cut again after each edit, it must get
// the cuts a fresh cut of the edited line gets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LineCutter, cutLongText } from '../src/linecuts.js';

test('a line cut again after each edit gets the cuts of a fresh cut', () => {
  // Words, runs of spaces, pairs of UTF-16 halves, and runs without a space, where a part
  // must end at a space before the longest it may be, or at that length.
  const words = ['alpha ', 'be ', 'gamma ', 'x', '  ', 'longerword ', '\u{1F600}', 'é ', 'y'.repeat(7000)];
  for (const seed0 of [3, 27]) {
    let seed = seed0;
    const rnd = (n) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    let text = '';
    while (text.length < 100000) text += words[rnd(words.length)];
    const cutter = new LineCutter();
    let before = text;
    let old = cutter.cut(text);
    for (let i = 0; i < 400; i++) {
      // Mostly a key, half of them next to a cut (where the words decide it); now and then a
      // long paste, a cut of many parts, the end cut away.
      const near = Math.max(0, Math.min(text.length, old[rnd(old.length)] - 12 + rnd(24)));
      const from = rnd(2) ? near : rnd(text.length + 1);
      const to = Math.min(text.length, from + (rnd(3) ? 0 : rnd(20000)));
      const word = words[rnd(words.length)];
      const insert = rnd(4) ? word : word.repeat(rnd(Math.ceil(20000 / word.length)));
      text = text.slice(0, from) + insert + text.slice(to);
      const key = insert.length === 1 && to === from;
      if (rnd(50) === 0) text = text.slice(0, rnd(text.length));
      const ends = cutter.cut(text);
      assert.deepEqual(ends, cutLongText(text), `seed ${seed0} edit ${i}`);
      // A part said to be kept is the old part's text; a key keeps all but those around it.
      const part = (t, e, k) => t.slice(k ? e[k - 1] : 0, e[k]);
      cutter.kept.forEach((k, p) => k >= 0 && assert.equal(part(text, ends, p), part(before, old, k)));
      if (key && text.length === before.length + 1) assert.ok(cutter.kept.filter((k) => k < 0).length <= 2);
      before = text;
      old = ends;
    }
  }
});
