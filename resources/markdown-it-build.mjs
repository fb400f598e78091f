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

// linkify-it tests a link's tail after each "http:", "//" or "mailto:" with a large '^' pattern
// on the whole rest of the text. JavaScriptCore cannot compile these patterns and runs them in
// its regular-expression interpreter, which tries every later offset before it reports no
// match, and maps and unmaps its working memory on every call: each failed test costs the
// length of the text. A sticky copy of the same pattern tries offset 0 only, which is all a
// '^' pattern without the m flag can match, so the results are the same.
//
// markdown-it tries its inline HTML pattern at each '<' on the whole rest of the text. A failed
// try reads as far as the pattern could reach (an attribute or quote that never closes, a
// comment without its end), which in JavaScriptCore's interpreter costs about 0.2
// microseconds a character for every '<'. Where a tag can end at the latest is known from a
// plain scan: an open tag at its first '>' outside quoted values (the only place a quote,
// '<' or '`' may stand outside one is as a value's opening quote), a closing tag or
// declaration at the first '>', a processing instruction at the first "?>" and CDATA at the
// first "]]>". The pattern runs on the text up to there, which holds every match it could find
// on the whole rest, so it finds the same one. A comment is read without the pattern (see
// commentEnd).
export const HELPERS_MODULE = `
const stickyCopies = new WeakMap();
export function execAtStart(re, text) {
  let sticky = stickyCopies.get(re);
  if (!sticky) {
    if (!re.source.startsWith('^') || re.multiline || re.global || re.sticky) {
      throw new Error('execAtStart needs a plain pattern anchored with ^: ' + re.source);
    }
    sticky = new RegExp(re.source, re.flags + 'y');
    stickyCopies.set(re, sticky);
  }
  sticky.lastIndex = 0;
  return sticky.exec(text);
}

// A link's path is one long greedy loop at the end of linkify-it's pattern: nothing follows
// the loop, so it never backtracks into it, and the path can be matched apart from the rest.
// JavaScriptCore compiles the loop only in a form without a repeated group inside a repeated
// group that must match at least once: each "(?:X)+" inside becomes "(?:X)(?:X)*" and the
// loop itself "*", run once. Otherwise it interprets it, mapping and unmapping its working
// memory on each call, and gives up on paths of a few hundred KB (no link where node makes
// one). Should the compiled loop fail all the same, steps of at most 256 pieces, each
// resuming where the last stopped, find the same end.
const PLUS_GROUP = /\\(\\?:(\\(\\?!(?:[^()\\\\]|\\\\.)*\\)\\.)\\)\\+/g;
const pathLoops = new Map();
export function pathLoop(srcPath) {
  let loop = pathLoops.get(srcPath);
  if (!loop) {
    const head = '(?:[/?#](?:';
    const tail = ')+|\\\\/)?';
    if (!srcPath.startsWith(head) || !srcPath.endsWith(tail)) {
      throw new Error('linkify-it changed its path pattern: ' + srcPath.slice(0, 40));
    }
    const piece = srcPath.slice(head.length, -tail.length);
    const once = piece.replace(PLUS_GROUP, '(?:$1)(?:$1)*');
    if ((piece.match(PLUS_GROUP) || []).length !== 2) {
      throw new Error('linkify-it changed its path pattern: review withPath');
    }
    loop = { whole: new RegExp('(?:' + once + ')*', 'iy'), steps: new RegExp('(?:' + piece + '){1,256}', 'iy') };
    pathLoops.set(srcPath, loop);
  }
  return loop;
}

export function pathEnd(loop, text, start) {
  loop.whole.lastIndex = start;
  if (loop.whole.exec(text)) return loop.whole.lastIndex;
  let end = start;
  for (;;) {
    loop.steps.lastIndex = end;
    if (!loop.steps.exec(text)) return end;
    end = loop.steps.lastIndex;
  }
}

// linkify-it checks each link's start with its pattern twice (a test, then a match), once when
// markdown-it asks whether a text holds links and again when it asks for them: four runs of a
// pattern JavaScriptCore interprets at some 30 us a call. Each start's outcome is kept while
// the text is the same.
let linksOf = null;
const linksAt = new Map(); // pattern -> start -> match
export function linkAt(re, tail, text, pos, srcPath) {
  if (text !== linksOf) {
    linksOf = text;
    linksAt.clear();
  }
  let byStart = linksAt.get(re);
  if (!byStart) {
    byStart = new Map();
    linksAt.set(re, byStart);
  }
  let found = byStart.get(pos);
  if (found === undefined) {
    found = execAtStart(re, tail);
    if (srcPath) found = withPath(found, tail, srcPath);
    byStart.set(pos, found);
  }
  return found;
}

// Where a link whose host ends at the given offset ends with its path: a '/', '?' or '#'
// followed by the path's pieces, or a lone '/'.
function pathAfter(text, end, srcPath) {
  const c = text.charCodeAt(end);
  if (c === 0x2f || c === 0x3f || c === 0x23) {
    const pathEndsAt = pathEnd(pathLoop(srcPath), text, end + 1);
    if (pathEndsAt > end + 1) return pathEndsAt;
    if (c === 0x2f) return end + 1;
  }
  return end;
}

export function withPath(match, text, srcPath) {
  if (!match) return match;
  const end = pathAfter(text, match[0].length, srcPath);
  return end === match[0].length ? match : [text.slice(0, end)];
}

// linkify-it searches a text for its first fuzzy link (one without a scheme) with a large
// pattern JavaScriptCore cannot compile. Its interpreter tries the pattern at every offset, a
// few microseconds each even where the first character rules a link out, and through the
// whole run of host-like text ahead where it does not. A fuzzy host is letters, digits,
// symbols, '.' and '-' only, and ends with '.', a top-level domain and maybe a port, followed
// by punctuation, a space, a control character, '<', '>', '\\uff5c' or the end of the text; the
// link starts with the character before the host (punctuation, a space or one of
// "$+<=>^\`|\\uff5c", not one of ".:/-_@"), and the host with a letter, digit or symbol other
// than those. So the pattern is tried, anchored, only where such a start is followed by a
// run of host characters holding such an ending, in order, which finds the match a search
// from every offset finds. Where one run offers many such starts, the search from every
// offset takes over. (With fuzzyIP a host may be an address: searched from every offset.)
const fuzzyTables = new WeakMap(); // linkify-it's patterns -> { ending, zpcc, kinds }
function fuzzyTablesOf(res) {
  let e = fuzzyTables.get(res);
  if (!e) {
    e = {
      // The end of the host part of linkify-it's own pattern.
      ending: new RegExp('\\\\.(?:' + res.src_tlds + ')' + res.src_port + res.src_host_terminator, 'ig'),
      zpcc: new RegExp('^(?:' + res.src_ZPCc + ')$'),
      // Per UTF-16 unit: 0 not asked yet, 1 punctuation, a space or a control, 2 any other.
      kinds: new Uint8Array(0x10000),
    };
    fuzzyTables.set(res, e);
  }
  return e;
}

// A surrogate alone is never punctuation: the tests below take an astral character as a
// possible host character and a possible start, which only makes them try more places.
function isZPCc(e, c) {
  if (!e.kinds[c]) e.kinds[c] = e.zpcc.test(String.fromCharCode(c)) ? 1 : 2;
  return e.kinds[c] === 1;
}
const isSurrogate = (c) => c >= 0xd800 && c <= 0xdfff;
const isSeparator = (c) => c === 0x3c || c === 0x3e || c === 0xff5c; // < > \\uff5c
const NOT_BEFORE_LINK = '.:/-_@';
const NOT_HOST_START = '$+<=>^\`|\\uff5c';
function isHostUnit(e, c) {
  return c === 0x2e || c === 0x2d || isSurrogate(c) || (!isSeparator(c) && !isZPCc(e, c));
}
function canStartLink(e, text, s) {
  const c = text.charCodeAt(s);
  const h = text.charCodeAt(s + 1);
  if (NOT_BEFORE_LINK.includes(text[s]) || NOT_HOST_START.includes(text[s + 1]) || Number.isNaN(h)) return false;
  const before = isSurrogate(c) || NOT_HOST_START.includes(text[s]) || isZPCc(e, c);
  return before && (isSurrogate(h) || (!isSeparator(h) && !isZPCc(e, h)));
}

// The pattern for a link after "//" wants "localhost" or a host with a '.' (a user name and
// '@' may come first): without either ahead it cannot match, and need not be run.
export function domainAhead(res, text, pos) {
  // (Only the next 51 characters are looked at: this runs at every "//" of the text.)
  if (text.slice(pos, pos + 51).includes('@') || text.slice(pos, pos + 9).toLowerCase() === 'localhost') return true;
  const e = fuzzyTablesOf(res);
  for (let i = pos; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x2e) return i > pos;
    if (!isHostUnit(e, c)) return false;
  }
  return false;
}

// Anchored tries per search before the search from every offset takes over.
const FUZZY_TRIES = 48;
const fuzzyCopies = new WeakMap(); // pattern -> { sticky, global }
function firstFuzzyFrom(re, text, from, res, fuzzyIP) {
  let copies = fuzzyCopies.get(re);
  if (!copies) {
    const flags = re.flags.replace(/[gy]/g, '');
    copies = { sticky: new RegExp(re.source, flags + 'y'), global: new RegExp(re.source, flags + 'g') };
    fuzzyCopies.set(re, copies);
  }
  const whole = (s) => {
    copies.global.lastIndex = s;
    return copies.global.exec(text);
  };
  if (fuzzyIP) return whole(from);
  const e = fuzzyTablesOf(res);
  let next = from; // every start before this was tried or ruled out
  let tries = 0;
  e.ending.lastIndex = from;
  for (let m; (m = e.ending.exec(text)); e.ending.lastIndex = m.index + 1) {
    let run = m.index;
    while (run > next && isHostUnit(e, text.charCodeAt(run - 1))) run--;
    for (let s = Math.max(next, run - 1); s < m.index; s++) {
      // At 0 the pattern may also take the host from the very start ('^').
      if (s !== 0 && !canStartLink(e, text, s)) continue;
      if (++tries > FUZZY_TRIES) return whole(s);
      copies.sticky.lastIndex = s;
      const found = copies.sticky.exec(text);
      if (found) return found;
    }
    next = Math.max(next, m.index);
  }
  return null;
}

// markdown-it asks linkify-it whether a text holds a link, then for its links: both search
// the text for its first fuzzy link from the start, with the same pattern (the second with the
// g flag). The first search's outcome is kept for the second.
let firstFuzzy = null;
export function firstFuzzyLink(re, text, res, fuzzyIP) {
  firstFuzzy = { source: re.source, flags: re.flags, text, match: firstFuzzyFrom(re, text, 0, res, fuzzyIP) };
  return firstFuzzy.match;
}

// The fuzzy link patterns without their path (patched in re.mjs), searched with the g flag:
// the path is added to the match and the search goes on after it, as with the whole pattern.
export function execFuzzyLink(re, text, srcPath, res, fuzzyIP) {
  const kept = firstFuzzy;
  firstFuzzy = null;
  let m;
  if (kept && re.global && re.lastIndex === 0 && kept.text === text && kept.source === re.source && kept.flags === re.flags.replace('g', '')) {
    m = kept.match;
    if (m) re.lastIndex = m.index + m[0].length;
  } else {
    m = firstFuzzyFrom(re, text, re.lastIndex, res, fuzzyIP);
    re.lastIndex = m ? m.index + m[0].length : 0;
  }
  if (!m) return m;
  const hostEnd = m.index + m[0].length;
  const end = pathAfter(text, hostEnd, srcPath);
  if (end !== hostEnd) {
    const path = text.slice(hostEnd, end);
    m[0] += path;
    m[2] += path;
    re.lastIndex = end;
  }
  return m;
}

// A comment's body, "(?:[^-]|-[^-]|--[^>])*", reads the text in pieces that follow one
// another in only one way: a character other than '-', a '-' with the character after it, or
// "--" with a third that is not '>'. The body stops where those pieces stop and the comment
// ends there if "-->" follows, which is the one place it can: from the same piece on every
// later start reads the same, so each piece's outcome is kept with the inline parse's state
// (gone with it) and the comments of a text cost its length once, where the pattern read to
// the end from every "<!--".
function commentEnd(src, bodyStart, state) {
  // Per piece start: 0 not read yet, -1 no comment, else where the comment ends.
  if (!state.vpCommentEnds) state.vpCommentEnds = new Int32Array(src.length + 1);
  const ends = state.vpCommentEnds;
  const read = [];
  let at = bodyStart;
  let end = -1;
  for (;;) {
    if (ends[at] !== 0) {
      end = ends[at];
      break;
    }
    read.push(at);
    if (at >= src.length) break;
    if (src.charCodeAt(at) !== 0x2d) {
      at += 1;
    } else if (at + 1 >= src.length) {
      break;
    } else if (src.charCodeAt(at + 1) !== 0x2d) {
      at += 2;
    } else if (at + 2 >= src.length) {
      break;
    } else if (src.charCodeAt(at + 2) === 0x3e) {
      end = at + 3;
      break;
    } else {
      at += 3;
    }
  }
  for (const piece of read) ends[piece] = end;
  return end;
}

function tagLimit(src, pos) {
  const second = src.charCodeAt(pos + 1);
  let end;
  if (second === 0x3F) {
    end = src.indexOf('?>', pos + 2);
    return end < 0 ? -1 : end + 2;
  }
  if (second === 0x21 && src.startsWith('[CDATA[', pos + 2)) {
    end = src.indexOf(']]>', pos + 9);
    return end < 0 ? -1 : end + 3;
  }
  if (second === 0x21 || second === 0x2F) {
    end = src.indexOf('>', pos + 2);
    return end < 0 ? -1 : end + 1;
  }
  for (let i = pos + 1; i < src.length; i++) {
    const c = src.charCodeAt(i);
    if (c === 0x3E) return i + 1;
    if (c === 0x22 || c === 0x27) {
      i = src.indexOf(src[i], i + 1);
      if (i < 0) return -1;
    } else if (c === 0x3C || c === 0x60) {
      return -1;
    }
  }
  return -1;
}

// markdown-it looks for a link's scheme before each "://" with a pattern anchored at the end of
// the text since the last token ("(?:^|[^a-z0-9.+-])([a-z][a-z0-9.+-]*)$", case-insensitive),
// which JavaScriptCore tries from every offset of that text. Only the run of scheme
// characters at the end can match, and only when it starts with a letter: read backwards.
function isSchemeChar(c) {
  return (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || (c >= 0x30 && c <= 0x39) || c === 0x2e || c === 0x2b || c === 0x2d;
}
export function schemeAtEnd(text) {
  let start = text.length;
  while (start > 0 && isSchemeChar(text.charCodeAt(start - 1))) start--;
  const first = text.charCodeAt(start) | 0x20;
  if (start === text.length || first < 0x61 || first > 0x7a) return null;
  return [text.slice(Math.max(0, start - 1)), text.slice(start)];
}

export function matchTagAt(state, pos, re) {
  const src = state.src;
  if (src.startsWith('<!--', pos)) {
    // The pattern's own order: "<!-->" and "<!--->" first, then a body and "-->".
    const short = src.startsWith('>', pos + 4) ? 5 : src.startsWith('->', pos + 4) ? 6 : 0;
    const end = short ? pos + short : commentEnd(src, pos + 4, state);
    return end < 0 ? null : [src.slice(pos, end)];
  }
  const limit = tagLimit(src, pos);
  return limit < 0 ? null : src.slice(pos, limit).match(re);
}
`;

// Each patched file: its path, and the replacements with how often each must apply.
const PATCHES = [
  {
    file: /[\\/]linkify-it[\\/]index\.mjs$/,
    edits: [
      // The path is matched apart (withPath), and each start's outcome is kept (linkAt).
      [/\$\{self\.re\.src_host_port_strict\}\$\{self\.re\.src_path\}/g, '${self.re.src_host_port_strict}', 1],
      [/self\.re\.src_host_terminator \+\s*self\.re\.src_path,/g, 'self.re.src_host_terminator,', 1],
      [
        /self\.re\.(http|no_http)\.test\(tail\)|tail\.match\(self\.re\.(http|no_http)\)/g,
        'linkAt(self.re.$1$2, tail, text, pos, self.re.src_path)',
        4,
      ],
      [/self\.re\.mailto\.test\(tail\)|tail\.match\(self\.re\.mailto\)/g, 'linkAt(self.re.mailto, tail, text, pos)', 2],
      [
        /text\.match\((this\.__opts__\.fuzzyIP \? this\.re\.link_fuzzy : this\.re\.link_no_ip_fuzzy)\) !== null/g,
        'firstFuzzyLink($1, text, this.re, this.__opts__.fuzzyIP) !== null',
        1,
      ],
      [
        /while \(\(m = re\.exec\(text\)\) !== null\) \{(\s*)type_fuzzy_link\.push/g,
        'while ((m = execFuzzyLink(re, text, this.re.src_path, this.re, this.__opts__.fuzzyIP)) !== null) {$1type_fuzzy_link.push',
        1,
      ],
      // A "//" right after ':' or '/' is no link whatever the pattern says, nor one without
      // a host ahead: asked first.
      [
        /if \(linkAt\(self\.re\.no_http,/g,
        "if (!(pos >= 3 && (text[pos - 3] === ':' || text[pos - 3] === '/')) && domainAhead(self.re, text, pos) && linkAt(self.re.no_http,",
        1,
      ],
    ],
  },
  {
    file: /[\\/]linkify-it[\\/]lib[\\/]re\.mjs$/,
    edits: [
      // The fuzzy links' path is matched apart too (execFuzzyLink).
      [/\$\{re\.(tpl_host_port_(?:no_ip_)?fuzzy_strict)\}\$\{re\.src_path\}\)/g, '${re.$1})', 2],
    ],
  },
  {
    file: /[\\/]markdown-it[\\/]lib[\\/]rules_inline[\\/]html_inline\.mjs$/,
    edits: [[/state\.src\.slice\(pos\)\.match\(HTML_TAG_RE\)/g, 'matchTagAt(state, pos, HTML_TAG_RE)', 1]],
  },
  {
    file: /[\\/]markdown-it[\\/]lib[\\/]rules_inline[\\/]linkify\.mjs$/,
    edits: [[/state\.pending\.match\(SCHEME_RE\)/g, 'schemeAtEnd(state.pending)', 1]],
  },
];

export function patchSource(path, source) {
  const patch = PATCHES.find((p) => p.file.test(path));
  if (!patch) return source;
  for (const [pattern, replacement, count] of patch.edits) {
    const found = source.match(pattern) || [];
    if (found.length !== count) {
      throw new Error(`${path} changed: review the anchored-pattern fix in resources/markdown-it-build.mjs`);
    }
    source = source.replace(pattern, replacement);
  }
  return (
    "import { domainAhead, execFuzzyLink, firstFuzzyLink, linkAt, matchTagAt, schemeAtEnd } from 'vp:helpers';\n" +
    source
  );
}

export const anchoredPatternsPlugin = {
  name: 'anchored-patterns',
  setup(build) {
    const patched = new Set();
    build.onStart(() => {
      patched.clear();
    });
    build.onResolve({ filter: /^vp:helpers$/ }, () => ({ path: 'helpers', namespace: 'vp' }));
    build.onLoad({ filter: /.*/, namespace: 'vp' }, () => ({ contents: HELPERS_MODULE, loader: 'js' }));
    build.onLoad(
      { filter: /[\\/](linkify-it[\\/]index|linkify-it[\\/]lib[\\/]re|html_inline|rules_inline[\\/]linkify)\.mjs$/ },
      async (args) => {
        const patch = PATCHES.find((p) => p.file.test(args.path));
        if (patch) patched.add(patch);
        return { contents: patchSource(args.path, await readFile(args.path, 'utf8')), loader: 'js' };
      },
    );
    build.onEnd((result) => {
      if (patched.size !== PATCHES.length && !result.errors.length) {
        result.errors.push({ text: 'a file to patch was not bundled: the anchored-pattern fix was not applied' });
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
  await esbuild
    .build({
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
      plugins: [anchoredPatternsPlugin],
      outfile,
      logLevel: 'warning',
    })
    .catch(() => process.exit(1));
}
