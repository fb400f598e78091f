// Where a very long line of prose is cut into parts that are parsed apart (markdown-it's
// and the source pane's inline parses of a megabyte on one line are the slow path).
// A part ends after a space where the word before it hashes to a multiple of CUT_EVERY,
// once it is PART_MIN long: where the parts are cut then depends on the words there, not on
// where the part before began, so an edit changes the cuts around it only and the parts
// after it stay the same text. Without such a space within PART_MAX, the last space there.
const PART_MIN = 1024;
const PART_MAX = 8192;
const CUT_EVERY = 256;

// The ends of the parts of `text`, the last one `text.length`.
export function cutLongText(text) {
  const ends = [];
  for (let pos = 0; pos < text.length;) {
    pos = text.length - pos > PART_MIN ? cutAfter(text, pos) : text.length;
    ends.push(pos);
  }
  return ends;
}

function cutAfter(text, pos) {
  const max = Math.min(text.length, pos + PART_MAX);
  for (let i = text.indexOf(' ', pos + PART_MIN); i >= 0 && i < max; i = text.indexOf(' ', i + 1)) {
    let h = 0;
    for (let k = Math.max(pos, i - 8); k < i; k++) h = (Math.imul(h, 31) + text.charCodeAt(k)) | 0;
    if ((h >>> 0) % CUT_EVERY === 0) return i + 1;
  }
  if (max === text.length) return max;
  const sp = text.lastIndexOf(' ', max);
  if (sp > pos) return sp + 1;
  return /[\uD800-\uDBFF]/.test(text[max - 1]) ? max - 1 : max; // never between the halves of a pair
}

// Cuts one long line again and again as it is edited. The parts before an edit keep their
// cuts (a cut depends on the PART_MAX characters after the part's start only), and once a
// new cut lands where an old one was, within the text after the edit, every later cut is the
// old one moved: only the parts around the edit are cut again, not a megabyte per key.
// `kept[i]` is the index part i had in the text cut before, when it is that part unchanged
// (the same text, maybe moved), else -1.
export class LineCutter {
  constructor() {
    this.text = '';
    this.ends = [];
    this.kept = [];
  }

  cut(text) {
    if (text === this.text) {
      this.kept = this.ends.map((_, i) => i);
    } else {
      this.kept = [];
      this.ends = this.text ? recut(this.text, this.ends, text, this.kept) : cutLongText(text);
      while (this.kept.length < this.ends.length) this.kept.push(-1);
      this.text = text;
    }
    return this.ends;
  }
}

function recut(prev, old, text, kept) {
  const n = old.length;
  const delta = text.length - prev.length;
  const start = (k) => (k ? old[k - 1] : 0);
  // Old parts before the edit (the same text in the same place), and after it (moved).
  const same = (k, shift) =>
    start(k) + shift >= 0 && text.slice(start(k) + shift, old[k] + shift) === prev.slice(start(k), old[k]);
  let m = 0;
  while (m < n && same(m, 0)) m++;
  let z = n;
  while (z > m && same(z - 1, delta)) z--;
  let keep = 0;
  while (keep < m && start(keep) + PART_MAX < start(m)) keep++;
  const ends = old.slice(0, keep);
  for (let k = 0; k < keep; k++) kept.push(k);
  for (let pos = start(keep); pos < text.length;) {
    const j = z < n && pos - delta >= start(z) ? old.indexOf(pos - delta, z - 1) : -1;
    if (j >= 0) {
      for (let k = j + 1; k < n; k++) {
        kept[ends.length] = k;
        ends.push(old[k] + delta);
      }
      break;
    }
    pos = text.length - pos > PART_MIN ? cutAfter(text, pos) : text.length;
    kept[ends.length] = -1;
    ends.push(pos);
  }
  // Parts cut again may still be old ones (next to the edit, or between two edits made
  // since the last cut): found by their text among the old parts there.
  const last = kept.findLastIndex((k) => k < 0);
  if (last >= keep) {
    const byText = new Map();
    for (let k = keep; k < z; k++) byText.set(prev.slice(start(k), old[k]), k);
    for (let i = keep; i <= last; i++) {
      const k = byText.get(text.slice(i ? ends[i - 1] : 0, ends[i]));
      if (k !== undefined) kept[i] = k;
    }
  }
  return ends;
}
