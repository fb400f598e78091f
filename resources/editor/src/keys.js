// Undo and redo keys as the source pane's history knows them: Ctrl+Z undoes,
// Shift+Ctrl+Z and Ctrl+Y redo (by key position too, for layouts without Latin letters).
// Returns 'undo', 'redo' or null.
export function historyKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.isComposing) return null;
  let key = /^[a-z]$/i.test(e.key) ? e.key.toLowerCase() : '';
  if (!key && e.code === 'KeyZ') key = 'z';
  if (!key && e.code === 'KeyY') key = 'y';
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}
