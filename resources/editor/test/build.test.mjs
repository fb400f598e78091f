// The bundling step's fix to @lezer/markdown's incremental parse.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as esbuild from 'esbuild';
import { fileURLToPath } from 'node:url';
import {
  highlightRangePlugin,
  markdownReusePlugin,
  patchHighlightRange,
  patchLinkEnd,
  patchLongLines,
  patchMarkdownReuse,
  patchParseSlice,
} from '../build.mjs';
import { readFileSync } from 'node:fs';
import { treeShape } from './trees.mjs';
import { highlightTree, classHighlighter } from '@lezer/highlight';
import { GFM, parser as plainParser } from '@lezer/markdown';

const root = fileURLToPath(new URL('../../..', import.meta.url));

async function patchedMarkdown() {
  const out = await esbuild.build({
    stdin: {
      contents: "export { parser, GFM } from '@lezer/markdown'; export { TreeFragment } from '@lezer/common';",
      resolveDir: root,
    },
    bundle: true,
    format: 'esm',
    write: false,
    logLevel: 'silent',
    plugins: [markdownReusePlugin],
  });
  const code = out.outputFiles[0].text;
  assert.match(code, /maxAnonSize = Math\.max\(maxAnonSize/);
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

test('incremental parses after edits of every kind match a fresh parse of the library', async () => {
  const { parser: patchedParser, GFM: patchedGFM, TreeFragment } = await patchedMarkdown();
  const parser = patchedParser.configure(patchedGFM);
  const plain = plainParser.configure(GFM);
  const section =
    '## Heading\n\nA paragraph with **bold**, `code` and a [link](https://example.org).\n\n' +
    '- one\n- two\n  - nested\n- [ ] task\n\n> quoted\n> text\n\n```js\nlet a = 1;\n```\n\n' +
    '    indented code\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n1. first\n2. second\n\n' +
    `${'Words of a long line, '.repeat(600)}\n\n> ${'quoted long line '.repeat(600)}\n>  \n\n`;
  let text = '# Document\n\n';
  while (text.length < 60000) text += section;
  let tree = parser.parse(text);
  let fragments = TreeFragment.addTree(tree);
  // Edits that open and close fences, lists, quotes, code and tables, at random places.
  const inserts = ['x', '\n', '\n\n', '```', '- ', '> ', '>', ' ', '    ', '|', '\\|', '|-|-|\n', '# ', '*', ''];
  let seed = 7;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  for (let i = 0; i < 200; i++) {
    const from = rnd(text.length);
    const to = Math.min(text.length, from + (rnd(3) ? 0 : rnd(40)));
    const insert = inserts[rnd(inserts.length)];
    text = text.slice(0, from) + insert + text.slice(to);
    fragments = TreeFragment.applyChanges(fragments, [
      { fromA: from, toA: to, fromB: from, toB: from + insert.length },
    ]);
    tree = parser.parse(text, fragments);
    fragments = TreeFragment.addTree(tree, fragments);
    if (i % 20 === 19) assert.equal(treeShape(tree), treeShape(plain.parse(text)), `after edit ${i} at ${from}`);
  }
});

test('a changed @lezer/markdown stops the build instead of bundling it unfixed', () => {
  assert.throws(() => patchMarkdownReuse('export const parser = null;\n'), /@lezer\/markdown changed/);
  assert.throws(() => patchLinkEnd('export const parser = null;\n'), /@lezer\/markdown changed/);
  assert.throws(() => patchLongLines('export const parser = null;\n'), /@lezer\/markdown changed/);
});

test('links, images and brackets in long lines parse as the unpatched link end parses them', async () => {
  const { parser, GFM: patchedGFM } = await patchedMarkdown();
  const patched = parser.configure(patchedGFM);
  const plain = plainParser.configure(GFM);
  // Nested and unclosed links and images, brackets without a start, emphasis and code between.
  const pieces = [
    '[',
    ']',
    '![',
    '](u)',
    '](',
    ')',
    '[a]',
    ' ',
    'w',
    '*',
    '**',
    '`',
    '~~',
    'www.x.org',
    '<',
    '>',
    '\\[',
  ];
  let seed = 11;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const texts = ['[a [b](c) d](e) ![f [g](h)](i) [j](k) ]]]] [l]', '![a ![b](c) [d](e)](f)'.repeat(50)];
  for (let t = 0; t < 300; t++) {
    let text = '';
    const n = 20 + rnd(400);
    for (let i = 0; i < n; i++) text += pieces[rnd(pieces.length)];
    texts.push(text);
  }
  for (const text of texts) assert.equal(treeShape(patched.parse(text)), treeShape(plain.parse(text)), text);
});

test('the quicker scans for a blank line and for a pipe find what the library finds', () => {
  const source = readFileSync(`${root}node_modules/@lezer/markdown/dist/index.js`, 'utf8');
  const fn = (src, name) => {
    const at = src.indexOf(`function ${name}(`);
    const body = src.slice(at, src.indexOf('\n}\n', at) + 2);
    const space = 'function space(ch) { return ch == 32 || ch == 9 || ch == 10 || ch == 13; }';
    return new Function(`${space}\n${body}\nreturn ${name};`)();
  };
  const patched = patchLongLines(source);
  const [blank, blankFix] = [fn(source, 'findBlankLine'), fn(patched, 'findBlankLine')];
  const [pipe, pipeFix] = [fn(source, 'hasPipe'), fn(patched, 'hasPipe')];
  const pieces = ['\n', '\n', ' ', '\t', '>', '> ', 'w', 'word '.repeat(900), '|', '\\', '\\|'];
  let seed = 5;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  for (let t = 0; t < 2000; t++) {
    let text = '';
    for (let i = 2 + rnd(30); i > 0; i--) text += pieces[rnd(pieces.length)];
    const input = { read: (a, b) => text.slice(a, b) };
    const from = rnd(text.length);
    const to = from + rnd(text.length - from + 1);
    assert.equal(blankFix(from, to, input), blank(from, to, input), JSON.stringify([text, from, to]));
    assert.equal(pipeFix(text, from), pipe(text, from), JSON.stringify([text, from]));
  }
});

test('highlighting a range of a long document styles it exactly as the unpatched walk does', async () => {
  const out = await esbuild.build({
    stdin: { contents: "export { highlightTree, classHighlighter } from '@lezer/highlight';", resolveDir: root },
    bundle: true,
    format: 'esm',
    write: false,
    logLevel: 'silent',
    plugins: [highlightRangePlugin],
  });
  const code = out.outputFiles[0].text;
  assert.match(code, /cursor\.childAfter\(from\)/);
  const patched = await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
  const section =
    '## Heading\n\nText with **bold**, *it*, `code` and [a link](https://example.org).\n\n' +
    '- one\n  - nested *em*\n- [ ] task\n\n> quoted **b**\n\n```js\nlet a = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n';
  let text = '# Document\n\n';
  while (text.length < 200000) text += section;
  const tree = plainParser.parse(text);
  const spans = (fn, from, to) => {
    const got = [];
    fn(tree, classHighlighter, (a, b, cls) => got.push(`${a}-${b}:${cls}`), from, to);
    return got.join(' ');
  };
  // Ranges at the start, inside blocks, between blocks, across many blocks, at the very end.
  const at = text.indexOf('```js', 150000);
  const ranges = [
    [0, 300],
    [1, 2],
    [at, at + 40],
    [at - 1, at + 1],
    [text.length - 500, text.length],
    [100000, 104000],
    [text.length - 1, text.length],
    [57, 57 + section.length * 3],
  ];
  for (const [from, to] of ranges) {
    const expected = spans(highlightTree, from, to);
    assert.ok(expected.length > 0 || to - from < 3, `nothing styled in ${from}-${to}`);
    assert.equal(spans(patched.highlightTree, from, to), expected, `range ${from}-${to}`);
  }
});

test('a changed @lezer/highlight stops the build instead of bundling it unfixed', () => {
  assert.throws(() => patchHighlightRange('export function highlightTree() {}\n'), /@lezer\/highlight changed/);
});

test("the source pane's parse budgets are patched together, or the build stops", () => {
  const source = readFileSync(`${root}/node_modules/@codemirror/language/dist/index.js`, 'utf8');
  const patched = patchParseSlice(source);
  assert.match(patched, /Math\.min\(this\.chunkBudget, 12,/);
  assert.match(patched, /\}, 0\);/);
  assert.match(patched, /this\.chunkBudget = 30000/);
  assert.match(patched, /newCx\.work\(upto === undefined \? 20 : 3, upto\)/);
  assert.match(patched, /No more budget\n\s+if \(!this\.view\.inView\)\n\s+return;/);
  assert.match(patched, /if \(update\.geometryChanged && update\.view\.inView\)\n\s+this\.scheduleWork\(\);/);
  // Any one of the places gone means the library changed under the fix.
  for (const gone of [
    '100 /* Work.Slice */',
    '}, 100 /* Work.MinPause */);',
    '3000 /* Work.ChunkBudget */',
    'newCx.work(20 /* Work.Apply */',
    'return; // No more budget',
    'if (update.docChanged || update.selectionSet) {',
  ]) {
    assert.throws(() => patchParseSlice(source.replace(gone, 'changed')), /@codemirror\/language changed/, gone);
  }
});
