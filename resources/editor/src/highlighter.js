// highlight.js with its grammars is most of the page's script: it is a bundle of its own
// (editor-highlight.js, beside the page), loaded the first time a code block names a language.
let hljs = null;
let requested = false;
const waiting = new Set();

export function highlighter() {
  if (hljs) return hljs;
  hljs = globalThis.__vpHighlight || null;
  if (!hljs && !requested && typeof document !== 'undefined') load();
  return hljs;
}

// Calls `fn` once the highlighter has loaded (never when it is already there).
export function whenHighlighterLoads(fn) {
  if (!hljs) waiting.add(fn);
}

function load() {
  requested = true;
  const script = document.createElement('script');
  script.src = 'editor-highlight.js';
  script.async = true;
  script.onload = () => {
    hljs = globalThis.__vpHighlight || null;
    if (!hljs) return;
    const fns = [...waiting];
    waiting.clear();
    for (const fn of fns) fn();
  };
  document.head.appendChild(script);
}
