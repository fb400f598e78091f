import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { KeyOrder } from '../src/keyorder.js';

// A page in miniature: each key is acted on in its own task, right after its keydown.
function page(stallMs = 30) {
  const log = [];
  const order = new KeyOrder((m) => log.push(m.type), stallMs);
  return {
    log,
    order,
    key(name) {
      order.keyDown();
      log.push(name);
    },
  };
}

test('a command waits for the keys pressed before it, and what came after waits behind it', async () => {
  const p = page();
  p.key('a');
  p.order.receive({ type: 'undo', afterKeys: 1 });
  p.order.receive({ type: 'format', afterKeys: 3 });
  p.order.receive({ type: 'setAppearance' });
  p.key('b');
  p.key('c');
  assert.deepEqual(p.log, ['a', 'undo', 'b', 'c'], 'the format waits until the third key was acted on');
  await sleep(0);
  p.key('d');
  assert.deepEqual(p.log, ['a', 'undo', 'b', 'c', 'format', 'setAppearance', 'd']);

  // Before the next key when that key comes at once.
  p.order.receive({ type: 'redo', afterKeys: 5 });
  p.key('e');
  p.key('f');
  assert.deepEqual(p.log.slice(-3), ['e', 'redo', 'f']);
});

test('keys that never come hold a command back only for the stall, and never again', async () => {
  const p = page();
  p.key('a');
  p.order.receive({ type: 'format', afterKeys: 3 });
  p.order.receive({ type: 'undo', afterKeys: 4 });
  await sleep(250);
  assert.deepEqual(p.log, ['a', 'format', 'undo'], 'both, once each stall ran out');
  assert.equal(p.order.handled(), 4);
  p.key('b');
  p.order.receive({ type: 'redo', afterKeys: 5 });
  assert.deepEqual(p.log.slice(-2), ['b', 'redo']);

  // The application's own wait (saving) makes the same allowance.
  assert.equal(p.order.ask(7), 5);
  await sleep(250);
  assert.equal(p.order.ask(7), 7);

  // A page given its text anew counts from there, as the application does.
  p.order.restart();
  p.key('c');
  assert.equal(p.order.ask(1), 1);
});

test('a key keeps the wait alive, however long the page takes over the keys', async () => {
  const p = page(300);
  p.order.receive({ type: 'format', afterKeys: 4 });
  for (const k of ['a', 'b', 'c']) {
    await sleep(25);
    p.key(k);
  }
  assert.deepEqual(p.log, ['a', 'b', 'c']);
  p.key('d');
  await sleep(0);
  assert.deepEqual(p.log, ['a', 'b', 'c', 'd', 'format']);
  assert.equal(p.order.handled(), 4, 'no key counted as missing');
});
