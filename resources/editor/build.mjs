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

export const markdownReusePlugin = {
  name: 'lezer-markdown-reuse',
  setup(build) {
    let patched = false;
    build.onStart(() => { patched = false; });
    build.onLoad({ filter: /[\\/]@lezer[\\/]markdown[\\/]dist[\\/]index\.js$/ }, async (args) => {
      patched = true;
      return { contents: patchMarkdownReuse(await readFile(args.path, 'utf8')), loader: 'js' };
    });
    build.onEnd((result) => {
      if (!patched && !result.errors.length) {
        result.errors.push({ text: '@lezer/markdown was not bundled from dist/index.js: the block-reuse fix was not applied' });
      }
    });
  },
};

// CodeMirror's background parse of the source pane works in slices of up to 100 ms, and
// WebKit cannot tell it that input is waiting: a key pressed meanwhile waits for the slice.
// Slices of 12 ms keep key presses ahead of it.
const PARSE_SLICE = 'Math.min(this.chunkBudget, 100 /* Work.Slice */,';

export function patchParseSlice(source) {
  if (source.split(PARSE_SLICE).length !== 2) {
    throw new Error('@codemirror/language changed: review the parse-slice fix in resources/editor/build.mjs');
  }
  return source.replace(PARSE_SLICE, 'Math.min(this.chunkBudget, 12,');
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

export const bundleOptions = {
  bundle: true,
  format: 'iife',
  target: 'es2020',
  plugins: [markdownReusePlugin, parseSlicePlugin],
};

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [entry, outfile] = process.argv.slice(2);
  if (!entry || !outfile) {
    console.error('usage: node build.mjs ENTRY OUTFILE');
    process.exit(2);
  }
  await esbuild.build({ ...bundleOptions, entryPoints: [entry], outfile, minify: true, sourcemap: 'linked', logLevel: 'warning' })
    .catch(() => process.exit(1));
}
