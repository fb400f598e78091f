import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { CaretRest } from '../src/caretrest.js';

function fakeRoot() {
  const classes = new Set();
  return {
    classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c) },
  };
}

test('the caret rests after the quiet time, input wakes it, and input alone sets no new timers', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    let clock = 0;
    const listeners = new Map();
    const events = { addEventListener: (type, fn) => listeners.set(type, fn) };
    const root = fakeRoot();
    const rest = new CaretRest(root, { events, now: () => clock, restAfterMs: 1000 });
    const tick = (ms) => {
      clock += ms;
      mock.timers.tick(ms);
    };
    const resting = () => root.classList.contains('caret-rest');

    tick(600);
    listeners.get('keydown')();
    const timer = rest.timer;
    listeners.get('selectionchange')();
    assert.equal(rest.timer, timer);
    tick(600);
    assert.equal(resting(), false, 'a key 600 ms ago keeps it blinking');
    tick(400);
    assert.equal(resting(), true);
    assert.equal(rest.timer, 0, 'nothing runs while resting');
    listeners.get('mousedown')();
    assert.equal(resting(), false);
    tick(999);
    assert.equal(resting(), false);
    tick(1);
    assert.equal(resting(), true);
  } finally {
    mock.timers.reset();
  }
});
