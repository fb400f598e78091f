// The source pane's caret stops blinking after a while without input, as GTK's own
// carets do: each blink repaints the whole web view, which costs far more than a caret.
const REST_AFTER_MS = 10000;
const ACTIVITY = ['keydown', 'mousedown', 'pointerdown', 'input', 'focusin', 'compositionstart', 'selectionchange'];

export class CaretRest {
  constructor(root, { events = document, now = () => performance.now(), restAfterMs = REST_AFTER_MS } = {}) {
    this.root = root;
    this.now = now;
    this.restAfterMs = restAfterMs;
    this.last = now();
    this.timer = 0;
    const wake = () => this.wake();
    for (const type of ACTIVITY) events.addEventListener(type, wake, true);
    this.schedule(restAfterMs);
  }

  wake() {
    this.last = this.now();
    if (this.root.classList.contains('caret-rest')) this.root.classList.remove('caret-rest');
    // One timer at a time: input only notes the time, the timer looks again when it fires.
    if (!this.timer) this.schedule(this.restAfterMs);
  }

  schedule(ms) {
    this.timer = setTimeout(() => {
      this.timer = 0;
      const left = this.last + this.restAfterMs - this.now();
      if (left > 0) this.schedule(left);
      else this.root.classList.add('caret-rest');
    }, ms);
  }
}
