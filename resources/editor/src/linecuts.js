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
