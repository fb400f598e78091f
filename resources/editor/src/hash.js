// djb2 over UTF-16 code units, the checksum both sides compute over their copy of the text.
export function djb2(text, h = 5381) {
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) >>> 0;
  return h;
}

// 33^n mod 2^32.
function pow33(n) {
  let r = 1;
  let b = 33;
  for (; n > 0; n >>>= 1) {
    if (n & 1) r = Math.imul(r, b) >>> 0;
    b = Math.imul(b, b) >>> 0;
  }
  return r;
}

// djb2 is h(s) = 5381·33^n + P(s) with P a polynomial in 33, and P(a + b) = P(a)·33^|b| + P(b).
// CodeMirror keeps a text as a tree of immutable nodes shared between versions, so P of every
// node is cached: after a keystroke only the nodes on the path to the edit are hashed again.
const cache = new WeakMap();

function poly(node) {
  let p = cache.get(node);
  if (p !== undefined) return p;
  p = 0;
  if (node.children) {
    node.children.forEach((child, i) => {
      if (i > 0) p = (Math.imul(p, 33) + 10) >>> 0; // the line break between children
      p = (Math.imul(p, pow33(child.length)) + poly(child)) >>> 0;
    });
  } else {
    node.text.forEach((line, i) => {
      if (i > 0) p = (Math.imul(p, 33) + 10) >>> 0;
      p = djb2(line, p);
    });
  }
  cache.set(node, p);
  return p;
}

// Same hash over a CodeMirror Text, in time proportional to what changed since the last call.
export function hashDoc(doc) {
  return (Math.imul(5381, pow33(doc.length)) + poly(doc)) >>> 0;
}
