// Entry of editor-highlight.js: highlight.js with its common grammars, handed to the page.
import hljs from 'highlight.js/lib/common';

globalThis.__vpHighlight = hljs;
