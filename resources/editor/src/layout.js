// View modes, the split divider and scroll sync between the two panes.
import { guard, post } from './bridge.js';
import { FromPage } from './protocol.js';
import { EditorView } from './source.js';

const MODES = new Set(['editorOnly', 'previewOnly', 'split']);

export class Layout {
  constructor({ app, divider, syncButton, sourceScroller, renderedScroller, source, rendered }) {
    Object.assign(this, { app, divider, syncButton, sourceScroller, renderedScroller, source, rendered });
    this.mode = 'split';
    this.fraction = 0.5;
    this.scrollSync = true;
    this.leader = null; // the pane the user is scrolling; the other one follows
    this.leaderUntil = 0;
    // Where following last put each pane: its scroll event is that echo, whenever it comes.
    this.followedTo = { source: null, rendered: null };
    this.setupDivider();
    syncButton.addEventListener('click', () => post({ type: FromPage.scrollSyncToggled }));
    syncButton.addEventListener('mousedown', (e) => e.preventDefault());
    sourceScroller.addEventListener('scroll', () => guard('scroll', () => this.onScroll('source')), { passive: true });
    renderedScroller.addEventListener('scroll', () => guard('scroll', () => this.onScroll('rendered')), {
      passive: true,
    });
  }

  setMode(mode, follow = true) {
    if (!MODES.has(mode)) return;
    this.mode = mode;
    this.app.dataset.mode = mode;
    this.source.view.requestMeasure();
    this.rendered.requestWindow();
    if (mode === 'split' && follow) requestAnimationFrame(() => guard('scroll', () => this.follow('source')));
  }

  setFraction(f) {
    if (typeof f !== 'number' || !Number.isFinite(f)) return;
    this.fraction = Math.min(0.85, Math.max(0.15, f));
    this.app.style.setProperty('--split', String(this.fraction));
  }

  setScrollSync(on, follow = true) {
    this.scrollSync = !!on;
    this.syncButton.setAttribute('aria-pressed', String(this.scrollSync));
    this.syncButton.title = this.scrollSync ? 'Scroll sync on' : 'Scroll sync off';
    if (this.scrollSync && follow) this.follow('source');
  }

  setupDivider() {
    const d = this.divider;
    let dragging = false;
    d.addEventListener('pointerdown', (e) => {
      if (e.target === this.syncButton || this.syncButton.contains(e.target)) return;
      dragging = true;
      d.setPointerCapture(e.pointerId);
      this.app.classList.add('dragging');
      e.preventDefault();
    });
    d.addEventListener('pointermove', (e) => {
      if (!dragging) return;
      const box = this.app.getBoundingClientRect();
      this.setFraction((e.clientX - box.left) / Math.max(1, box.width));
    });
    const end = () => {
      if (!dragging) return;
      dragging = false;
      this.app.classList.remove('dragging');
      this.source.view.requestMeasure();
      post({ type: FromPage.splitFractionChanged, fraction: this.fraction });
    };
    d.addEventListener('pointerup', end);
    d.addEventListener('pointercancel', end);
    d.addEventListener('dblclick', () => {
      this.setFraction(0.5);
      post({ type: FromPage.splitFractionChanged, fraction: 0.5 });
    });
  }

  onScroll(pane) {
    if (!this.scrollSync || this.mode !== 'split') return;
    // On a busy machine the echo of following, or of the rendered pane keeping what it shows
    // in place, can come after the time below: taken as the person's scroll, it made the
    // follower lead, and the leader's next scroll was dropped or undone.
    const echoes = [this.followedTo[pane], pane === 'rendered' ? this.rendered.keptScrollTop : null];
    this.followedTo[pane] = null;
    if (pane === 'rendered') this.rendered.keptScrollTop = null;
    const y = (pane === 'source' ? this.sourceScroller : this.renderedScroller).scrollTop;
    if (echoes.some((e) => e !== null && Math.abs(y - e) < 1)) return;
    const now = performance.now();
    // Scroll events caused by following belong to the follower: ignore them.
    if (this.leader && this.leader !== pane && now < this.leaderUntil) return;
    this.leader = pane;
    this.leaderUntil = now + 120;
    this.follow(pane);
  }

  follow(pane) {
    if (!this.scrollSync || this.mode !== 'split') return;
    const [follower, scroller, y] =
      pane === 'source'
        ? ['rendered', this.renderedScroller, this.rendered.offsetForLine(this.sourceTopLine())]
        : ['source', this.sourceScroller, this.sourceOffsetForLine(this.rendered.topLine())];
    const before = scroller.scrollTop;
    scroller.scrollTop = y;
    // A position it already had sends no scroll event.
    if (scroller.scrollTop !== before) this.followedTo[follower] = scroller.scrollTop;
  }

  sourceTopLine() {
    const view = this.source.view;
    const y = this.sourceScroller.scrollTop;
    const block = view.lineBlockAtHeight(y);
    const line = view.state.doc.lineAt(block.from).number - 1;
    return line + Math.max(0, Math.min(1, (y - block.top) / Math.max(1, block.height)));
  }

  sourceOffsetForLine(line) {
    const view = this.source.view;
    const doc = view.state.doc;
    const n = Math.max(1, Math.min(doc.lines, Math.floor(line) + 1));
    const block = view.lineBlockAt(doc.line(n).from);
    return block.top + (line - (n - 1)) * block.height;
  }

  // Scrolls each visible pane so that source range [from, to) is in view.
  reveal(from, to) {
    if (this.mode !== 'previewOnly') {
      this.source.view.dispatch({ effects: EditorView.scrollIntoView(from, { y: 'center' }) });
    }
    if (this.mode !== 'editorOnly') this.rendered.revealRange(from, to);
    this.leader = 'reveal';
    this.leaderUntil = performance.now() + 200;
  }
}
