// Bundles the editor page's scripts into one file: node build.mjs ENTRY OUTFILE
//
// One fix is applied to @lezer/markdown while bundling. Its incremental parse reuses the
// unchanged blocks before an edit, but fixes once, at the first reused block, how large a
// reused subtree may be (a quarter of what the document holds before it). At the top of
// the document that is nothing, so every block up to the edit was taken one by one: each
// key press cost time in proportion to the text above the caret (about 6,500 nodes at
// 1 MB, 32,000 at 5 MB, all on the typing path). Letting the limit grow with what has
// been taken keeps the trees as balanced and takes a few hundred nodes at any size.
import * as esbuild from 'esbuild';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';

const REUSE_ANCHOR = `                if (cur.type.isAnonymous || NotLast.indexOf(cur.type.id) < 0) {
                    end = prevEnd = cur.to - off;
                    blockI = prevI = cx.block.children.length;
`;
const REUSE_FIX = `                    maxAnonSize = Math.max(maxAnonSize, (cx.lineStart + (end - start) - cx.block.from) >> 2);
`;

export function patchMarkdownReuse(source) {
  const at = source.indexOf(REUSE_ANCHOR);
  if (at < 0 || source.indexOf(REUSE_ANCHOR, at + 1) >= 0 || !source.includes('let maxAnonSize = ')) {
    throw new Error('@lezer/markdown changed: review the block-reuse fix in resources/editor/build.mjs');
  }
  const end = at + REUSE_ANCHOR.length;
  return source.slice(0, end) + REUSE_FIX + source.slice(end);
}

// Its inline parse of a link end was quadratic in the parts of the line before it: each `]`
// looked back over every part for a link start, and each link marked every link start
// before it as unusable, from the first part on. A paragraph of one long line (a file with
// no line break) holds thousands of links: a megabyte took 1.5 s to parse, 4 s with the
// page's incremental parse, on every key. Two marks on the inline context make both walks
// start where the last one ended: below `vpLinkFloor` every link start is already unusable,
// below `vpNoStartBelow` there is none. Parts are only appended, or cut back to a found link
// start (never below `vpNoStartBelow`), so the first mark stays true when lowered to the cut.
const LINK_SCAN = `        for (let i = cx.parts.length - 1; i >= 0; i--) {
            let part = cx.parts[i];
            if (part instanceof InlineDelimiter && (part.type == LinkStart || part.type == ImageStart)) {`;
const LINK_SCAN_FIX = `        let floor = cx.vpNoStartBelow || 0;
        for (let i = cx.parts.length - 1; i >= floor; i--) {
            let part = cx.parts[i];
            if (part instanceof InlineDelimiter && (part.type == LinkStart || part.type == ImageStart)) {`;
const LINK_TAKE = `                let content = cx.takeContent(i);
`;
const LINK_TAKE_FIX = `                let content = cx.takeContent(i);
                if (cx.vpLinkFloor > i)
                    cx.vpLinkFloor = i;
`;
const LINK_INVALIDATE = `                    for (let j = 0; j < i; j++) {`;
const LINK_INVALIDATE_FIX = `                    for (let j = cx.vpLinkFloor || 0; j < i; j++) {`;
const LINK_MISS = `                return link.to;
            }
        }
        return -1;`;
const LINK_MISS_FIX = `                if (part.type == LinkStart)
                    cx.vpLinkFloor = i;
                return link.to;
            }
        }
        cx.vpNoStartBelow = cx.parts.length;
        return -1;`;

export function patchLinkEnd(source) {
  const places = [LINK_SCAN, LINK_TAKE, LINK_INVALIDATE, LINK_MISS];
  if (places.some((s) => source.split(s).length !== 2)) {
    throw new Error('@lezer/markdown changed: review the link-end fix in resources/editor/build.mjs');
  }
  return source
    .replace(LINK_SCAN, LINK_SCAN_FIX)
    .replace(LINK_TAKE, LINK_TAKE_FIX)
    .replace(LINK_INVALIDATE, LINK_INVALIDATE_FIX)
    .replace(LINK_MISS, LINK_MISS_FIX);
}

// Two scans ran over the whole of a long line on every key: the block parse's look back for a
// blank line before reusing what follows an edit (256 characters at a time, each compared),
// and the table extension's look for a pipe in a paragraph's first line. The first now jumps
// from line break to line break while it is not in a blank line (the characters between
// cannot change what it finds) and reads more at a time; the second asks the engine first
// whether the line holds a pipe at all.
const BLANK_CHUNK = `        let start = Math.max(from, pos - 256);
        let chunk = input.read(start, pos);
        for (let i = chunk.length - 1; i >= 0; i--) {
            let ch = chunk.charCodeAt(i);
`;
const BLANK_CHUNK_FIX = `        let start = Math.max(from, pos - 8192);
        let chunk = input.read(start, pos);
        for (let i = chunk.length - 1; i >= 0; i--) {
            let ch = chunk.charCodeAt(i);
            if (!inBlank && ch != 10) {
                let nl = chunk.lastIndexOf("\\n", i);
                if (nl < 0)
                    break;
                i = nl + 1;
                continue;
            }
`;
const HAS_PIPE = `function hasPipe(str, start) {
`;
const HAS_PIPE_FIX = `function hasPipe(str, start) {
    if (str.indexOf("|", start) < 0)
        return false;
`;

export function patchLongLines(source) {
  if ([BLANK_CHUNK, HAS_PIPE].some((s) => source.split(s).length !== 2)) {
    throw new Error('@lezer/markdown changed: review the long-line fixes in resources/editor/build.mjs');
  }
  return source.replace(BLANK_CHUNK, BLANK_CHUNK_FIX).replace(HAS_PIPE, HAS_PIPE_FIX);
}

export const markdownReusePlugin = {
  name: 'lezer-markdown-reuse',
  setup(build) {
    let patched = false;
    build.onStart(() => {
      patched = false;
    });
    build.onLoad({ filter: /[\\/]@lezer[\\/]markdown[\\/]dist[\\/]index\.js$/ }, async (args) => {
      patched = true;
      const source = await readFile(args.path, 'utf8');
      return { contents: patchLongLines(patchLinkEnd(patchMarkdownReuse(source))), loader: 'js' };
    });
    build.onEnd((result) => {
      if (!patched && !result.errors.length) {
        result.errors.push({
          text: '@lezer/markdown was not bundled from dist/index.js: the block-reuse fix was not applied',
        });
      }
    });
  },
};

// CodeMirror's background parse of the source pane works in slices of up to 100 ms, and
// WebKit cannot tell it that input is waiting: a key pressed meanwhile waits for the slice.
// Slices of 12 ms keep key presses ahead of it. Between slices it paused 100 ms, so the
// parse ran at a tenth of the time and a large document was still being parsed 10-20 s after
// opening. The pause is now none: a key or a frame still comes between two slices (each a
// task of its own), and at rest a large text's parse is done in a few seconds even on a busy
// machine, where each pause was time given away.
// Until that parse reaches the view, each edit also parsed on towards it for up to 20 ms on
// the key's own time; it now takes 3 ms there and leaves the rest to the background parse
// (an edit of a fully parsed text keeps the 20 ms, which its re-parse never needs).
// WebKitGTK has no requestIdleCallback: the page brings its own (src/idle.js), without which
// the pause was 500 ms. A time chunk's budget is now the whole chunk: it was 3 s of every 30 s,
// which on a busy machine stretched one parse over minutes at a few per cent of a core. The
// parse runs while the person does not type, finishes, and then nothing runs.
const PARSE_SLICE = 'Math.min(this.chunkBudget, 100 /* Work.Slice */,';
const PARSE_PAUSE = '}, 100 /* Work.MinPause */);';
const PARSE_BUDGET = 'this.chunkBudget = 3000 /* Work.ChunkBudget */;';
const EDIT_PARSE = 'if (!newCx.work(20 /* Work.Apply */, upto))';
// A source pane that is not shown (rendered only) parsed on in the background all the same:
// at 20 MB with the view at the end, seconds of a core for highlighting nobody sees. The parse
// waits while the pane is hidden; showing it changes its geometry, which schedules the parse
// again.
const PARSE_BUDGET_LEFT = `        if (this.chunkBudget <= 0)
            return; // No more budget
`;
const PARSE_UPDATE = '        if (update.docChanged || update.selectionSet) {';

export function patchParseSlice(source) {
  const places = [PARSE_SLICE, PARSE_PAUSE, PARSE_BUDGET, EDIT_PARSE, PARSE_BUDGET_LEFT, PARSE_UPDATE];
  if (places.some((s) => source.split(s).length !== 2)) {
    throw new Error('@codemirror/language changed: review the parse-slice fix in resources/editor/build.mjs');
  }
  return source
    .replace(PARSE_SLICE, 'Math.min(this.chunkBudget, 12,')
    .replace(PARSE_PAUSE, '}, 0);')
    .replace(PARSE_BUDGET, 'this.chunkBudget = 30000 /* Work.ChunkTime */;')
    .replace(EDIT_PARSE, 'if (!newCx.work(upto === undefined ? 20 : 3, upto))')
    .replace(
      PARSE_BUDGET_LEFT,
      `${PARSE_BUDGET_LEFT}        if (!this.view.inView)
            return; // not shown: showing it schedules the parse again
`,
    )
    .replace(
      PARSE_UPDATE,
      `        if (update.geometryChanged && update.view.inView)
            this.scheduleWork();
${PARSE_UPDATE}`,
    );
}

export const parseSlicePlugin = {
  name: 'codemirror-parse-slice',
  setup(build) {
    build.onLoad({ filter: /[\\/]@codemirror[\\/]language[\\/]dist[\\/]index\.js$/ }, async (args) => ({
      contents: patchParseSlice(await readFile(args.path, 'utf8')),
      loader: 'js',
    }));
  },
};

// @lezer/highlight styles a range of the tree by walking every child of a node from the
// first, so highlighting the view at the end of a long document stepped over every block
// above it (about 14 ms a key press at 1 MB, and more the longer the document: the source
// pane highlights its view again after each edit). Starting at the first child that ends inside the range goes
// down the balanced tree instead.
const HIGHLIGHT_CHILDREN = `        else if (cursor.firstChild()) {
            if (mounted)
                inheritedClass = "";`;

export function patchHighlightRange(source) {
  if (source.split(HIGHLIGHT_CHILDREN).length !== 2) {
    throw new Error('@lezer/highlight changed: review the highlight-range fix in resources/editor/build.mjs');
  }
  return source.replace(
    HIGHLIGHT_CHILDREN,
    HIGHLIGHT_CHILDREN.replace('cursor.firstChild()', '(from > start ? cursor.childAfter(from) : cursor.firstChild())'),
  );
}

export const highlightRangePlugin = {
  name: 'lezer-highlight-range',
  setup(build) {
    build.onLoad({ filter: /[\\/]@lezer[\\/]highlight[\\/]dist[\\/]index\.js$/ }, async (args) => ({
      contents: patchHighlightRange(await readFile(args.path, 'utf8')),
      loader: 'js',
    }));
  },
};

// CodeMirror draws a long line only around the view, the rest of it stood in for by gaps, but
// the line holding the selection, when outside the view, was drawn whole: with the caret in a
// line of megabytes and the view elsewhere (a second long line, or the other half of one that
// Enter split in the rendered pane), every layout of the page laid out megabytes, 15 s or more
// a key at 5 MB. That line gets its gaps too, which leave the selection's surroundings drawn.
const LINE_GAPS_END = `        for (let line of this.viewportLines) {
            if (Array.isArray(line.type))
                line.type.forEach(checkLine);
            else
                checkLine(line);
        }
        return gaps;`;

export function patchSelectionLineGaps(source) {
  if (source.split(LINE_GAPS_END).length !== 2) {
    throw new Error('@codemirror/view changed: review the selection line-gap fix in resources/editor/build.mjs');
  }
  return source.replace(
    LINE_GAPS_END,
    `${LINE_GAPS_END.slice(0, -'        return gaps;'.length)}        for (let vp of this.viewports) {
            if (vp.from >= this.viewport.from && vp.to <= this.viewport.to)
                continue;
            let line = this.lineBlockAt(vp.from);
            if (Array.isArray(line.type))
                line.type.forEach(checkLine);
            else
                checkLine(line);
        }
        return gaps;`,
  );
}

export const selectionLineGapsPlugin = {
  name: 'codemirror-selection-line-gaps',
  setup(build) {
    build.onLoad({ filter: /[\\/]@codemirror[\\/]view[\\/]dist[\\/]index\.js$/ }, async (args) => ({
      contents: patchSelectionLineGaps(await readFile(args.path, 'utf8')),
      loader: 'js',
    }));
  },
};

export const bundleOptions = {
  bundle: true,
  format: 'iife',
  target: 'es2020',
  plugins: [markdownReusePlugin, parseSlicePlugin, highlightRangePlugin, selectionLineGapsPlugin],
};

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [entry, outfile] = process.argv.slice(2);
  if (!entry || !outfile) {
    console.error('usage: node build.mjs ENTRY OUTFILE');
    process.exit(2);
  }
  await esbuild
    .build({ ...bundleOptions, entryPoints: [entry], outfile, minify: true, sourcemap: 'linked', logLevel: 'warning' })
    .catch(() => process.exit(1));
}
