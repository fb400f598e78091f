// Messages from the application in step with the keys. WebKit queues keys behind a busy page
// and hands it one at a time, while a message (a format, undo or find command, given with a
// key or a click after the keys) comes at once: it would act before keys pressed earlier. Such
// a message carries how many keys had gone on to the page before it (`afterKeys`) and waits
// until the page has had them; every message after it waits behind it.

export const STALL_MS = 1000;

export class KeyOrder {
  // `deliver(message)` handles a message; `stallMs`: how long a wait may go without a key.
  constructor(deliver, stallMs = STALL_MS) {
    this.deliver = deliver;
    this.stallMs = stallMs;
    this.keys = 0;
    // Keys the application counted that never came (none should): the count goes on as if
    // they had, so no later message waits for them again.
    this.missing = 0;
    this.waiting = [];
    this.expected = 0; // the most keys the application asked about
    this.stall = 0;
    this.check = 0;
  }

  // The application counts the keys it lets through from the text it sends on: so does the
  // page (a modifier pressed while the page loaded reached it, uncounted there).
  restart() {
    this.keys = 0;
    this.missing = 0;
    this.expected = 0;
  }

  handled() {
    return this.keys + this.missing;
  }

  // A key press, before the page acts on it: messages due before it go first.
  keyDown() {
    this.deliverDue();
    this.keys++;
    if (this.waiting.length && !this.check) {
      // After this key has been acted on, before any next one.
      this.check = setTimeout(() => {
        this.check = 0;
        this.deliverDue();
      }, 0);
    }
    if (this.stall) this.startStall();
  }

  receive(message) {
    if (this.waiting.length || this.due(message) > this.handled()) {
      this.waiting.push(message);
      if (!this.stall) this.startStall();
      return;
    }
    this.deliver(message);
  }

  // How many keys the page has had; with `count`, the application waits for that many.
  ask(count) {
    if (typeof count === 'number' && count > this.handled()) {
      this.expected = Math.max(this.expected, count);
      if (!this.stall) this.startStall();
    }
    return this.handled();
  }

  due(message) {
    const n = message && message.afterKeys;
    return typeof n === 'number' && Number.isFinite(n) ? n : 0;
  }

  deliverDue() {
    while (this.waiting.length && this.due(this.waiting[0]) <= this.handled()) this.deliver(this.waiting.shift());
    if (this.waiting.length || this.expected > this.handled()) {
      if (!this.stall) this.startStall();
    } else {
      clearTimeout(this.stall);
      this.stall = 0;
    }
  }

  startStall() {
    clearTimeout(this.stall);
    this.stall = setTimeout(() => this.stalled(), this.stallMs);
  }

  stalled() {
    this.stall = 0;
    const want = Math.max(this.expected, this.waiting.length ? this.due(this.waiting[0]) : 0);
    if (want > this.handled()) this.missing += want - this.handled();
    this.deliverDue();
  }
}
