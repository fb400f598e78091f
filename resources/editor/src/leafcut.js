// The source pane's Markdown parser takes a paragraph (or table) whole: a key typed in one
// of many thousand lines parsed all its lines and their inline marks again, seconds for a
// notes file with no blank line. Ending such a block after a bounded length keeps each
// re-parse to the few blocks around the edit; only the highlighting of inline marks that
// span a cut can differ, and the rendered pane parses the text on its own.
import { NodeType, Tree } from '@lezer/common';
import { LineCutter } from './linecuts.js';

const MAX_LEAF_CHARS = 16384;
// How many other long paragraphs keep their parts for reuse.
const RECENT = 3;
// Only at a line that, starting a block of its own, is prose or a table row again.
const RESTARTS = /^(?:[^\s\-+*#>=_`~[\d\\<]|\d+(?![\d.)]))/;

// A paragraph that stays longer than that (one line of a megabyte cannot be ended early)
// has its inline marks parsed in parts cut at spaces, each kept as a subtree: a key parses
// the part it is in again, not the whole line (half a second at a megabyte). The cutter
// tells which parts an edit left as they were.
// A leaf with container marks inside it (a quote's `>` on its later lines) is parsed whole.
class LongInline {
  constructor() {
    this.cutter = new LineCutter();
    this.trees = []; // the inline subtree of each part the cutter cut last, from its start
    // Other long paragraphs parsed lately ({ text, ends, trees }, newest last): the halves of
    // a line split in two by Enter, or joined again, are mostly their parts.
    this.recent = [];
  }

  nextLine() {
    return false;
  }

  finish(cx, leaf) {
    const text = leaf.content;
    if (text.length <= MAX_LEAF_CHARS || leaf.marks.length) return false;
    const last = { text: this.cutter.text, ends: this.cutter.ends, trees: this.trees };
    const ends = this.cutter.cut(text);
    const kept = this.cutter.kept;
    const before = this.trees;
    this.trees = []; // until they match the cutter's parts again
    // Not an edit of the paragraph parsed last, but another one (or most of it cut again):
    // that one is kept among the recent, and parts not kept may be found among theirs.
    const reused = kept.filter((k) => k >= 0).length;
    if (last.text && reused < 0.9 * last.ends.length) {
      this.recent.push(last);
      if (this.recent.length > RECENT) this.recent.shift();
    }
    const byText = reused < ends.length - 2 ? partsByText(this.recent) : null;
    const trees = [];
    const children = [];
    let pos = 0;
    ends.forEach((end, i) => {
      let tree = kept[i] >= 0 ? before[kept[i]] : null;
      if (!tree && byText) tree = byText.get(text.slice(pos, end)) || null;
      if (!tree) {
        const inline = cx.parser.parseInline(text.slice(pos, end), 0);
        const nodes = cx.parser.nodeSet;
        tree = new Tree(
          NodeType.none,
          inline.map((e) => e.toTree(nodes)),
          inline.map((e) => e.from),
          end - pos,
        );
      }
      trees.push(tree);
      children.push(cx.elt(tree, leaf.start + pos));
      pos = end;
    });
    // The parts of the last long paragraph parsed are kept in order: a key parses again only
    // the block it is in, and so a long paragraph's parts are there for its next key.
    this.trees = trees;
    cx.addLeafElement(leaf, cx.elt('Paragraph', leaf.start, leaf.start + text.length, children));
    return true;
  }
}

// The parts of recent long paragraphs by their text, with their inline subtrees.
function partsByText(states) {
  const byText = new Map();
  for (const { text, ends, trees } of states) {
    ends.forEach((end, i) => {
      if (trees[i]) byText.set(text.slice(i ? ends[i - 1] : 0, end), trees[i]);
    });
  }
  return byText;
}

export function leafCut() {
  const long = new LongInline();
  return {
    parseBlock: [
      {
        name: 'LongLeafCut',
        endLeaf: (cx, line, leaf) => leaf.content.length > MAX_LEAF_CHARS && RESTARTS.test(line.text.slice(line.pos)),
        leaf: () => long,
      },
    ],
  };
}
