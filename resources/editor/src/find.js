// Find highlights: every match marked in the source pane (CodeMirror decorations) and in
// the rendered pane (CSS highlights, which leave the DOM alone), the current one stronger.
import { setFindEffect, findField } from './source.js';

export class FindView {
  constructor(source, rendered) {
    this.source = source;
    this.rendered = rendered;
    this.supported = typeof CSS !== 'undefined' && CSS.highlights && typeof Highlight === 'function';
  }

  show(ranges, current) {
    const clean = Array.isArray(ranges)
      ? ranges
          .filter((r) => r && Number.isInteger(r.from) && Number.isInteger(r.to))
          .map((r) => ({ from: r.from, to: r.to }))
      : [];
    const cur = Number.isInteger(current) && current >= 0 && current < clean.length ? current : -1;
    this.source.view.dispatch({ effects: setFindEffect.of({ ranges: clean, current: cur }) });
    this.paintRendered();
  }

  clear() {
    this.show([], -1);
  }

  state() {
    return this.source.view.state.field(findField);
  }

  // Re-done after every render, with the matches mapped through the edits since "find".
  paintRendered() {
    if (!this.supported) return;
    const { ranges, current } = this.state();
    // The same two highlights, emptied and filled again: WebKit repaints the ranges a
    // highlight loses, but not those of a highlight replaced in the registry, which then
    // stay painted.
    if (!this.all) {
      this.all = new Highlight();
      this.cur = new Highlight();
      CSS.highlights.set('vp-find', this.all);
      CSS.highlights.set('vp-find-current', this.cur);
    }
    const { all, cur } = this;
    all.clear();
    cur.clear();
    ranges.forEach((r, i) => {
      // Past a few thousand matches the source pane's marks are enough.
      if (i > 5000 && i !== current) return;
      // Only blocks in the DOM can show a mark; others get theirs when they come into view.
      const dom = this.rendered.sourceRange(r.from, r.to, false);
      if (dom) (i === current ? cur : all).add(dom);
    });
  }

  reveal(index) {
    const { ranges } = this.state();
    const r = ranges[index];
    if (!r) return null;
    return { from: r.from, to: r.to };
  }
}
