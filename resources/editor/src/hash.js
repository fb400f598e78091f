// djb2 over UTF-16 code units, the checksum both sides compute over their copy of the text.
export function djb2(text, h = 5381) {
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) >>> 0;
  return h;
}

// Same hash over a CodeMirror Text without joining it into one string.
export function hashDoc(doc) {
  let h = 5381;
  for (const iter = doc.iter(); !iter.next().done; ) h = djb2(iter.value, h);
  return h;
}
