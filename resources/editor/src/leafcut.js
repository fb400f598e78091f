// The source pane's Markdown parser takes a paragraph (or table) whole: a key typed in one
// of many thousand lines parsed all its lines and their inline marks again, seconds for a
// notes file with no blank line. Ending such a block after a bounded length keeps each
// re-parse to the few blocks around the edit; only the highlighting of inline marks that
// span a cut can differ, and the rendered pane parses the text on its own.
const MAX_LEAF_CHARS = 16384;
// Only at a line that, starting a block of its own, is prose or a table row again.
const RESTARTS = /^(?:[^\s\-+*#>=_`~[\d\\<]|\d+(?![\d.)]))/;

export const leafCut = {
  parseBlock: [
    {
      name: 'LongLeafCut',
      endLeaf: (cx, line, leaf) => leaf.content.length > MAX_LEAF_CHARS && RESTARTS.test(line.text.slice(line.pos)),
    },
  ],
};
