// Bundles markdown-it from node_modules into "markdown-it.min.js", the script that export,
// printing and the preview tool evaluate: the same code and versions that node runs, where
// markdown-it's own dist file carries an older linkify-it whose link search rescans the rest
// of the text for every link it finds.
//
//   node resources/markdown-it-build.mjs OUTFILE
import * as esbuild from 'esbuild';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

// linkify-it checks a link's tail with a '^' pattern on the rest of the text. JavaScriptCore
// runs these large patterns in its regular-expression interpreter, which tries every later
// offset before it reports no match: on a text full of "http://" that fail, each check costs
// the length of the text. A sticky copy of the same pattern tries offset 0 only, which is all
// a '^' pattern can match.
const EXEC_AT_START = `
const __stickyCopies = new WeakMap();
function __execAtStart(re, text) {
  let sticky = __stickyCopies.get(re);
  if (!sticky) {
    sticky = new RegExp(re.source, re.flags + 'y');
    __stickyCopies.set(re, sticky);
  }
  sticky.lastIndex = 0;
  return sticky.exec(text);
}
`;

const TAIL_TEST = /self\.re\.(http|no_http|mailto)\.test\(tail\)/g;
const TAIL_MATCH = /tail\.match\(self\.re\.(http|no_http|mailto)\)/g;

export function patchLinkifyValidators(source) {
  const tests = source.match(TAIL_TEST) || [];
  const matches = source.match(TAIL_MATCH) || [];
  if (tests.length !== 3 || matches.length !== 3 || !source.includes("self.re.http = new RegExp(\n          `^\\\\/\\\\/")) {
    throw new Error('linkify-it changed: review the validator fix in resources/markdown-it-build.mjs');
  }
  return EXEC_AT_START +
    source.replace(TAIL_TEST, '__execAtStart(self.re.$1, tail)').replace(TAIL_MATCH, '__execAtStart(self.re.$1, tail)');
}

export const linkifyValidatorsPlugin = {
  name: 'linkify-validators',
  setup(build) {
    let patched = false;
    build.onStart(() => { patched = false; });
    build.onLoad({ filter: /[\\/]linkify-it[\\/]index\.mjs$/ }, async (args) => {
      patched = true;
      return { contents: patchLinkifyValidators(await readFile(args.path, 'utf8')), loader: 'js' };
    });
    build.onEnd((result) => {
      if (!patched && !result.errors.length) {
        result.errors.push({ text: 'linkify-it was not bundled from index.mjs: the validator fix was not applied' });
      }
    });
  },
};

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [outfile] = process.argv.slice(2);
  if (!outfile) {
    console.error('usage: node markdown-it-build.mjs OUTFILE');
    process.exit(2);
  }
  const { version } = createRequire(import.meta.url)('markdown-it/package.json');
  await esbuild.build({
    banner: { js: `/*! markdown-it ${version} https://github.com/markdown-it/markdown-it @license MIT */` },
    stdin: {
      contents: "import markdownit from 'markdown-it';\nglobalThis.markdownit = markdownit;\n",
      resolveDir: fileURLToPath(new URL('..', import.meta.url)),
      loader: 'js',
    },
    bundle: true,
    format: 'iife',
    target: 'es2020',
    minify: true,
    legalComments: 'inline',
    plugins: [linkifyValidatorsPlugin],
    outfile,
    logLevel: 'warning',
  }).catch(() => process.exit(1));
}
