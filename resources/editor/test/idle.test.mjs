// The page's requestIdleCallback: background work waits while the person types.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { idleScheduler } from '../src/idle.js';

// A clock and timers that move only when told to.
function fakeWorld() {
  let t = 0;
  let timers = [];
  const listeners = {};
  return {
    now: () => t,
    events: {
      addEventListener: (type, fn) => {
        listeners[type] = fn;
      },
    },
    timers: {
      setTimeout: (fn, ms) => {
        const h = { at: t + Math.max(0, ms), fn };
        timers.push(h);
        return h;
      },
      clearTimeout: (h) => {
        timers = timers.filter((x) => x !== h);
      },
    },
    input(type = 'keydown') {
      listeners[type]();
    },
    advance(ms) {
      const end = t + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > end) break;
        timers.shift();
        t = next.at;
        next.fn();
      }
      t = end;
    },
  };
}

test('a callback runs at once when nothing was typed, with time to work', () => {
  const w = fakeWorld();
  const s = idleScheduler(w);
  const calls = [];
  s.requestIdleCallback((d) => calls.push(d));
  w.advance(1);
  assert.equal(calls.length, 1);
  assert.equal(calls[0].didTimeout, false);
  assert.ok(calls[0].timeRemaining() > 10);
});

test('while keys come, a callback waits for a pause in typing or its timeout', () => {
  for (const [timeout, typingFor, expectAt, timedOut] of [
    [undefined, 1000, 1300, false], // no timeout: after the last key and the quiet time
    [400, 1000, 400, true], // typing goes on past the timeout
    [2000, 500, 800, false], // typing stops before the timeout
  ]) {
    const w = fakeWorld();
    const s = idleScheduler(w);
    let ranAt = null;
    let deadline = null;
    w.input();
    s.requestIdleCallback(
      (d) => {
        ranAt = w.now();
        deadline = d;
      },
      timeout ? { timeout } : undefined,
    );
    for (let at = 50; at <= typingFor; at += 50) {
      w.advance(50);
      if (ranAt === null) w.input(at % 100 ? 'keydown' : 'input');
    }
    w.advance(2000);
    assert.equal(ranAt, expectAt, `timeout ${timeout}, typing ${typingFor} ms`);
    assert.equal(deadline.didTimeout, timedOut);
  }
});

test('a cancelled callback never runs', () => {
  // Cancelled before its first turn, or while it waits for typing to pause.
  for (const [typing, cancelAfter] of [
    [false, 0],
    [true, 0],
    [true, 100],
  ]) {
    const w = fakeWorld();
    const s = idleScheduler(w);
    let ran = false;
    if (typing) w.input();
    const id = s.requestIdleCallback(() => {
      ran = true;
    });
    if (cancelAfter) w.advance(cancelAfter);
    s.cancelIdleCallback(id);
    w.advance(5000);
    assert.equal(ran, false, `typing ${typing}, cancelled after ${cancelAfter} ms`);
  }
});
