// Block mapping: every piece of rendered text must point at the source bytes it came from,
// or rendered-pane edits would land in the wrong place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMarkdown, parseBlocks, renderBlock } from '../src/markdown.js';

const md = createMarkdown();

const decode = (s) =>
  s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&');

// The mapped pieces of a block's HTML: {o, e, lit, text}.
function pieces(html) {
  const out = [];
  const re = /<(span|code)[^>]*? data-o="(\d+)" data-e="(\d+)"( data-l="")?>([\s\S]*?)<\/\1>/g;
  for (let m = re.exec(html); m; m = re.exec(html)) {
    out.push({ o: +m[2], e: +m[3], lit: !!m[4], text: decode(m[5].replace(/<[^>]+>/g, '')) });
  }
  return out;
}

const DOCS = [
  'Plain *emphasis* and **strong** and ~~gone~~ text',
  'A [link](https://example.org "title") then b and [ref][r] and <https://auto.example>\n\n[r]: https://r.example',
  '[a](b)b — the text after a link is found after its destination',
  'Escapes \\* and \\_ and entities &amp; &copy; and `code span` and ``two `ticks``',
  '# Heading with closing hashes ##\n\nSetext title\n============',
  '- item one\n- item *two*\n  - nested 1. item\n1. first\n2) second',
  '> quoted *line*\n> second line\n>\n> > deeper',
  '| a | b |\n|---|--:|\n| cell *x* | 2 |\n| \\| pipe | z |',
  '- [ ] open task\n- [x] done task',
  '```js\nconst a = 1;\n```\n\n    indented code\n\nafter',
  'line one  \nline two\\\nline three\r\nline four',
  'www.example.org and mail@example.org linkified',
  '![alt *text*](img.png) after image',
];

test('every mapped piece of rendered text points at its source', () => {
  for (const doc of DOCS) {
    const parsed = parseBlocks(md, doc);
    assert.ok(parsed.blocks.length > 0, doc);
    let mapped = 0;
    for (const b of parsed.blocks) {
      const src = doc.slice(b.from, b.to);
      const html = renderBlock(md, b, src, parsed.env);
      for (const p of pieces(html)) {
        mapped++;
        const slice = src.slice(p.o, p.e);
        if (p.lit) assert.equal(slice, p.text, `${JSON.stringify(doc)}: literal piece ${JSON.stringify(p)}`);
        else
          assert.ok(
            /^(\\.|&[#\w]+;|\[[ xX]\])$/u.test(slice),
            `${JSON.stringify(doc)}: atomic piece ${JSON.stringify(slice)}`,
          );
      }
    }
    assert.ok(mapped > 0, `nothing mapped in ${JSON.stringify(doc)}`);
  }
});

test('blocks cover their source lines and nothing else', () => {
  const doc = '# T\n\npara one\ncontinued\n\n- a\n- b\n\n```\ncode\n```\n';
  const { blocks } = parseBlocks(md, doc);
  assert.deepEqual(
    blocks.map((b) => doc.slice(b.from, b.to)),
    ['# T', 'para one\ncontinued', '- a\n- b', '```\ncode\n```'],
  );
  assert.deepEqual(
    blocks.map((b) => [b.line, b.endLine]),
    [
      [0, 1],
      [2, 4],
      [5, 8],
      [8, 11],
    ],
  );
});

test('raw HTML and script links are never rendered live', () => {
  const doc =
    '<script>alert(1)</script>\n\n<img src=x onerror=alert(2)> [x](javascript:alert(3)) [y](vbscript:z) [d](data:text/html,hi)';
  const parsed = parseBlocks(md, doc);
  const html = parsed.blocks.map((b) => renderBlock(md, b, doc.slice(b.from, b.to), parsed.env)).join('');
  assert.ok(!/<script|<img|href="(javascript|vbscript|data):/i.test(html), html);
  assert.ok(html.includes('&lt;script&gt;'));
});

test('images other than data: are left for the host to supply', () => {
  const doc = '![a](pics/x.png) ![b](data:image/png;base64,AAAA)';
  const parsed = parseBlocks(md, doc);
  const html = renderBlock(md, parsed.blocks[0], doc, parsed.env);
  assert.match(html, /<img class="vp-img" data-src="pics\/x.png" alt="a">/);
  assert.match(html, /<img src="data:image\/png;base64,AAAA" alt="b">/);
});
