// WebKitGTK has no requestIdleCallback, so CodeMirror's background parse fell back to a slice
// every half second: minutes of a few per cent of a core while a large text was parsed. Here
// "idle" means no key, click, wheel or input for a moment: while the person types, the parse
// gets a slice only at its timeout and the keys keep the main thread; at rest it runs on
// until done, and then nothing runs. Must be imported before CodeMirror, which looks for
// requestIdleCallback once, as it loads.
const QUIET_MS = 300;
const SLICE_MS = 50; // what a callback may take, as browsers give at most
const INPUT = ['keydown', 'pointerdown', 'wheel', 'input', 'compositionupdate'];

export function idleScheduler({
  events = globalThis,
  now = () => performance.now(),
  timers = globalThis,
  soon = nextTask(timers),
} = {}) {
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
      if (!pending.has(id)) return;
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
    pending.set(id, null);
    soon(check);
    return id;
  }

  function cancelIdleCallback(id) {
    const timer = pending.get(id);
    if (timer) timers.clearTimeout(timer);
    pending.delete(id);
  }

  return { requestIdleCallback, cancelIdleCallback };
}

// The next task, without the 4 ms a chain of zero timeouts is held to: at rest a background
// parse runs its slices back to back and is done sooner (on a busy machine, within seconds
// instead of tens of seconds), while a key or a frame still comes between two slices.
function nextTask(timers) {
  if (timers !== globalThis || typeof MessageChannel !== 'function') return (fn) => timers.setTimeout(fn, 0);
  const queue = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => queue.shift()();
  return (fn) => {
    queue.push(fn);
    channel.port2.postMessage(0);
  };
}

if (typeof globalThis.requestIdleCallback !== 'function' && typeof globalThis.addEventListener === 'function') {
  Object.assign(globalThis, idleScheduler());
}
