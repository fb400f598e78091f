import { parser, GFM } from '@lezer/markdown';
import { TreeFragment } from '@lezer/common';
import { leafCut } from './src/leafcut.js';
const p = parser.configure([GFM, leafCut]);
const words = (n) => { let s = ''; for (let i = 0; s.length < n; i++) s += `word${i} *em* [x](http://a.example/${i}) `; return s; };
const line = words(1 << 20);
const shapes = {
  paragraph: `# T\n\n${line}\n\nafter\n`,
  item: `# T\n\n- ${line}\n\nafter\n`,
  quote: `# T\n\n> ${line}\n\nafter\n`,
  row: `# T\n\n| a | b |\n|---|---|\n| ${line} | b |\n\nafter\n`,
};
for (const [name, text] of Object.entries(shapes)) {
  let t = performance.now();
  let tree = p.parse(text);
  const full = performance.now() - t;
  let doc = text; const ts = [];
  for (let k = 0; k < 5; k++) {
    const at = (doc.length >> 1) + k;
    doc = doc.slice(0, at) + 'x' + doc.slice(at);
    const frags = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]);
    t = performance.now();
    tree = p.parse(doc, frags);
    ts.push((performance.now() - t).toFixed(0));
  }
  console.log(name, 'full', full.toFixed(0), 'ms; per key', ts.join(' '), 'ms');
}
