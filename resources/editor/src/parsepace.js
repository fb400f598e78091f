// How long CodeMirror's background parse of the source pane waits between its 12 ms slices
// (the bundle asks through globalThis.__vpParsePause: WebKitGTK has no requestIdleCallback,
// and the library's own fallback waited 500 ms). At rest a few milliseconds, so the parse of
// a large document is done within seconds of opening it instead of running on in slow motion
// for half a minute; while keys come, 500 ms as before, since each finished parse redraws
// the view and doing that after every key doubled a key's cost.
const TYPING_MS = 1000;
let lastEdit = -Infinity;

export function noteEdit() {
  lastEdit = performance.now();
}

globalThis.__vpParsePause = () => (performance.now() - lastEdit < TYPING_MS ? 500 : 4);
