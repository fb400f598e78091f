// WebKitGTK has no requestIdleCallback, so CodeMirror's background parse fell back to a slice
// every half second: minutes of a few per cent of a core while a large text was parsed. Here
// "idle" means no key, click, wheel or input for a moment: while the person types, the parse
// gets a slice only at its timeout and the keys keep the main thread; at rest it runs on
// until done, and then nothing runs. Must be imported before CodeMirror, which looks for
// requestIdleCallback once, as it loads.
const QUIET_MS = 300;
const SLICE_MS = 50; // what a callback may take, as browsers give at most
const INPUT = ['keydown', 'pointerdown', 'wheel', 'input', 'compositionupdate'];

export function idleScheduler({ events = globalThis, now = () => performance.now(), timers = globalThis } = {}) {
  let lastInput = -Infinity;
  let nextId = 1;
  const pending = new Map();
  const onInput = () => {
    lastInput = now();
  };
  for (const type of INPUT) events.addEventListener(type, onInput, true);

  function requestIdleCallback(callback, options) {
    const id = nextId++;
    const limit = options && options.timeout > 0 ? now() + options.timeout : Infinity;
    const check = () => {
      const t = now();
      const quietAt = lastInput + QUIET_MS;
      if (t < quietAt && t < limit) {
        pending.set(id, timers.setTimeout(check, Math.min(quietAt, limit) - t));
        return;
      }
      pending.delete(id);
      const end = t + SLICE_MS;
      callback({ didTimeout: t < quietAt, timeRemaining: () => Math.max(0, end - now()) });
    };
    pending.set(id, timers.setTimeout(check, 0));
    return id;
  }

  function cancelIdleCallback(id) {
    timers.clearTimeout(pending.get(id));
    pending.delete(id);
  }

  return { requestIdleCallback, cancelIdleCallback };
}

if (typeof globalThis.requestIdleCallback !== 'function' && typeof globalThis.addEventListener === 'function') {
  Object.assign(globalThis, idleScheduler());
}
