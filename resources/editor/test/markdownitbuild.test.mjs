// The fixes applied while bundling markdown-it must leave its output as it was: the patched
// bundle renders a table of inputs built to reach the patched patterns exactly as the
// unpatched markdown-it from node_modules does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as esbuild from 'esbuild';
import { fileURLToPath } from 'node:url';
import markdownit from 'markdown-it';
import LinkifyIt from 'linkify-it';
import { HELPERS_MODULE, anchoredPatternsPlugin, patchSource } from '../../markdown-it-build.mjs';

const root = fileURLToPath(new URL('../../..', import.meta.url));
const options = { html: true, linkify: true, typographer: true, breaks: true };

async function patchedMarkdownIt() {
  const out = await esbuild.build({
    stdin: { contents: "export { default } from 'markdown-it';", resolveDir: root },
    bundle: true,
    format: 'esm',
    write: false,
    logLevel: 'silent',
    plugins: [anchoredPatternsPlugin],
  });
  const code = out.outputFiles[0].text;
  assert.match(code, /matchTagAt\(state, pos, HTML_TAG_RE\)/);
  assert.match(code, /schemeAtEnd\(state\.pending\)/);
  assert.match(code, /linkAt\(self\.re\.no_http, tail, text\d*, pos\d*, self\.re\.src_path\)/);
  return (await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`)).default;
}

function sameOutput(patched, plain, texts) {
  for (const text of texts) {
    assert.equal(patched.render(text), plain.render(text), JSON.stringify(text));
  }
}

// The same output on random texts, more than `least` of which render `wanted` (so the texts
// reach what the fix is about).
function sameOutputOnRandomTexts(patched, plain, texts, wanted, least) {
  sameOutput(patched, plain, texts);
  const reaching = texts.filter((t) => plain.render(t).includes(wanted)).length;
  assert.ok(reaching > least, `only ${reaching} of the texts render ${wanted}`);
}

// 3,000 texts of up to `most` pieces each, the same for a seed on every run.
function randomTexts(pieces, most, seed) {
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const texts = [];
  for (let i = 0; i < 3000; i++) {
    let text = '';
    for (let k = rnd(most); k > 0; k--) text += pieces[rnd(pieces.length)];
    texts.push(text);
  }
  return texts;
}

test('inline HTML: the same tags as markdown-it finds on the whole rest of the text', async () => {
  const patched = (await patchedMarkdownIt())(options);
  const plain = markdownit(options);
  const fixed = [
    'a <b>c</b> d',
    'a <b c="d>e" f=\'g>h\' i=j k>l',
    'a <b c="d\ne">f',
    'a <b c="d',
    "a <b c='d e",
    'a <b c=d"e">f',
    'a <b "c">d',
    'a <b c=`d`>e',
    'a <b <c>d',
    'a <b c="<d>">e',
    'a <b/> <b /> <b c/> <b c=/> <b\n/>',
    'a </b> </b > </b\n> </b c> </b',
    'a <!-- b --> c <!-- d -- e --> f <!--> g <!---> h <!---- i -->',
    'a <!-- b --- c ---> d <!-- e',
    'a <!-- b ---> c --> d <!-- e ----> f -----> g --> h',
    'a <!----> b <!---x--> c <!-- -> --> d <!--- --> e <!-- -',
    '<!--'.repeat(300) + ' --->' + '<!--'.repeat(300) + ' -->',
    'a <!-- b\n--> c\n\n<!-- d -- --- ----',
    'a <!-- b\n\nc --> d',
    'a <? b ?> c <?> d <??> e <? f',
    'a <![CDATA[ b ]] c ]]> d <![CDATA[ e',
    'a <!DOCTYPE html> b <!D c <!d> <! e> <!-x>',
    '[a <b c="](d)">e](f)',
    '`<b c="` d">e',
    '*a <b c="*" d>* e*',
    '<a href="https://x.org">link</a> https://y.org <a>',
    'a <b c\n="d"\n\ne">',
    'a <b c = "d" e= \'f\' g =h>i',
    'a <b:c d-e f.g _h:i=j>k',
  ];
  sameOutput(patched, plain, fixed);
  // Random texts from the pieces the tag pattern looks at.
  const pieces = [
    '<',
    '>',
    '<b',
    '</b',
    '<!--',
    '-->',
    '--',
    '<?',
    '?>',
    '<![CDATA[',
    ']]>',
    '<!D',
    ' c=',
    '=',
    '"',
    "'",
    '`',
    ' ',
    '\n',
    '\n\n',
    'x',
    '/',
    '/>',
    '[',
    '](u)',
    '*',
    '-',
  ];
  sameOutputOnRandomTexts(patched, plain, randomTexts(pieces, 30, 11), '<b', 100);
});

test('links: the same paths as linkify-it matches in one piece', async () => {
  const patched = (await patchedMarkdownIt())(options);
  const plain = markdownit(options);
  const fixed = [
    'https://x.org/a/b?c=d#e f',
    'see http://x.org/ and //x.org/a and ftp://x.org/a.b.',
    'http://x.org/a..b http://x.org/a...z http://x.org/a... http://x.org/a,b, http://x.org/a;b;',
    'http://x.org/(a) http://x.org/a(b)c) http://x.org/[a]b] http://x.org/{a}b http://x.org/"a"b',
    "http://x.org/'a'b http://x.org/a'b http://x.org/a' http://x.org/a!!b http://x.org/a!! http://x.org/a?b?",
    'http://x.org/a-b--c---d http://x.org/-- http://x.org/a_b http://x.org/<a> http://x.org/a|b',
    'http://x.org? http://x.org# http://x.org/ http://x.org// http://x.org/? http://x.org/?a http://x.org:80/a',
    'http://user@x.org/a //x.org/ ://x.org/a ///x.org/a http://x.org/\u00e9\u4e2d\u00a0b',
    '[a](http://x.org/a) <http://x.org/a> `http://x.org/a` http://x.org/a*b*c_d_',
    'https://x.org/'.repeat(2000),
    'https://x.org/https://x.org/'.repeat(300) + '|||' + 'www.x.org/'.repeat(300),
    '//x.org/'.repeat(700) + ' //x.org/a?'.repeat(300),
    'fuzzy: x.org/a/b www.x.org/(a)b x.org/a. x.org/?q x.org/# x.org// x.org/a/x.org/b',
    'a ' + 'x.org/'.repeat(2000) + ' b ' + 'www.x.org/a(b)'.repeat(500),
    'see x.org, then y.org/p and z.org',
    // A text asked about fuzzy links and holding none, then one whose link with a scheme (one
    // markdown-it's inline rule leaves to linkify-it) comes before a fuzzy link.
    'a _x.org b\n\nsee //y.org and z.org/p\n\na _x.org b\n\nmailto:a@b.org and z.org/p',
  ];
  sameOutput(patched, plain, fixed);
  const pieces = [
    'http://',
    '//',
    'x.org',
    '/',
    '?',
    '#',
    '.',
    '..',
    ',',
    ';',
    '!',
    "'",
    '"',
    '(',
    ')',
    '[',
    ']',
    '{',
    '}',
    '-',
    '--',
    '_',
    ':80',
    'a',
    ' ',
    '\n',
    '<',
    '>',
    '|',
    '*',
    '\u00e9',
    '@',
  ];
  sameOutputOnRandomTexts(patched, plain, randomTexts(pieces, 40, 5), '<a href', 300);
});

test('fuzzy links and links after "//": the same as the search from every offset finds', async () => {
  const patched = (await patchedMarkdownIt())(options);
  const plain = markdownit(options);
  const fixed = [
    'see x.org, then y.org/p and z.org',
    'a$x.org b+x.com c=x.net d^x.io e`x.de f|x.uk g\uff5cx.fr h<x.org i>x.org j_x.org k-x.org l@x.org',
    '``````www.`````www.``.com``x.org`` ``www.x.org ' + '`www.'.repeat(300) + ' x.org',
    'x.org at the start, X.ORG in capitals, x.co.uk, a.b.c.com. and a.b..com, x.org:8080/p, x.org:99999',
    'xn--80ak6aa92e.com xn--p1ai.xn--p1ai \u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444 caf\u00e9.fr',
    '\u{1F600}x.org \u{1F600}.org x.org\u{1F600} \u{10100}x.org ab\u{1D7CE}x.com',
    'host-like run ' + 'a.b`c$d+'.repeat(2000) + 'e.org) and after it y.org',
    'no ending at all: ' + 'www.`'.repeat(1000),
    'see //x.org, //user@x.org/a, //us er@x.org, //localhost:80/a, //LOCALHOST and //localhostx',
    '//a-b.c //-x.org //.x.org //x //x-//y.org //\u{1F600}.org //\u00e9.fr //x_y.org //x\u3002org',
    '//markdown-'.repeat(500) + '//x.org',
  ];
  sameOutput(patched, plain, fixed);
  const pieces = [
    'www.',
    'x.org',
    'x',
    '.',
    '..',
    '.org',
    '.com',
    '.co',
    '.uk',
    '.ORG',
    '.xn--p1ai',
    '.\u0440\u0444',
    '`',
    '$',
    '+',
    '=',
    '^',
    '|',
    '\uff5c',
    '<',
    '>',
    '-',
    '_',
    '@',
    ':',
    ':80',
    '/',
    '//',
    ' ',
    '\n',
    '(',
    ')',
    '\u00e9',
    '\u{1F600}',
    '\u3002',
  ];
  sameOutputOnRandomTexts(patched, plain, randomTexts(pieces, 40, 11), '<a href', 300);
});

test('a path the compiled loop cannot take is found in steps, to the same end', async () => {
  const { pathLoop, pathEnd } = await import(`data:text/javascript,${encodeURIComponent(HELPERS_MODULE)}`);
  const linkify = new LinkifyIt();
  linkify.test('x');
  const loop = pathLoop(linkify.re.src_path);
  const stepsOnly = { whole: /(?!)/y, steps: loop.steps };
  const paths = [
    'https://x.org/'.repeat(1000),
    'a/b?c=d#e f',
    'a(b)c) [d]e] {f}g \'h\'i "j"k',
    'a...b.. c,d, e;f; g!!h!! i?j? k--l',
    'x'.repeat(300) + '/' + '(y)'.repeat(300),
  ];
  for (const path of paths) {
    for (let start = 0; start < Math.min(path.length, 40); start++) {
      assert.equal(
        pathEnd(stepsOnly, path, start),
        pathEnd(loop, path, start),
        JSON.stringify(path.slice(0, 40)) + ' at ' + start,
      );
    }
  }
  assert.equal(pathEnd(loop, paths[0], 0), paths[0].length);
});

test('the scheme before "://" is the one the pattern at the end of the text finds', async () => {
  const { schemeAtEnd } = await import(`data:text/javascript,${encodeURIComponent(HELPERS_MODULE)}`);
  const SCHEME_RE = /(?:^|[^a-z0-9.+-])([a-z][a-z0-9.+-]*)$/i;
  const texts = [
    '',
    'http',
    'see http',
    'HTTPS',
    '1http',
    'a1+.-',
    '.http',
    'x.http',
    'é http',
    'éhttp',
    '\u017fhttp',
    'http\u017f',
    'a b-c',
    '-',
    'http ',
    'a\nb',
    '_http',
    'Z9',
    '9Z',
  ];
  for (const text of texts) {
    assert.deepEqual(
      schemeAtEnd(text),
      (text.match(SCHEME_RE) || null) && [...text.match(SCHEME_RE)],
      JSON.stringify(text),
    );
  }
});

test('a changed html_inline rule stops the build instead of bundling it unpatched', () => {
  assert.throws(
    () => patchSource('/x/markdown-it/lib/rules_inline/html_inline.mjs', 'export default null;\n'),
    /changed/,
  );
});
