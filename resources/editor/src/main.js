// The editor page: wires the source pane, the rendered pane and the bridge together.
import './idle.js'; // before CodeMirror
import { EditorSelection, Transaction } from '@codemirror/state';
import { post, log, incident, on, receive, guard } from './bridge.js';
import { FromPage, ToPage } from './protocol.js';
import { hashDoc } from './hash.js';
import { changeTriples, minimalChange } from './delta.js';
import { formatEdit } from './format.js';
import { createMarkdown, parseBlocks, renderBlock, renderBlockText } from './markdown.js';
import { SourcePane, fromApp, EditorView, runScopeHandlers } from './source.js';
import { RenderedPane, keepPartEnds } from './rendered.js';
import { blockSource } from './blocks.js';
import { renderPiece } from './pieces.js';
import { ImageLoader } from './images.js';
import { Layout } from './layout.js';
import { FindView } from './find.js';
import { Appearance } from './appearance.js';
import { historyKey } from './keys.js';
import { CaretRest } from './caretrest.js';
import { RestingCaret } from './restingcaret.js';
import { EarlyKeys } from './earlykeys.js';
import { KeyOrder } from './keyorder.js';

// A checksum follows edits once typing pauses, and at least every few seconds while it
// goes on; with nothing changing, nothing runs.
const CHECKSUM_DELAY_MS = 300;
const CHECKSUM_MAX_WAIT_MS = 5000;
const MODIFIERS = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'];

window.addEventListener('error', (e) => {
  incident('error', { message: String(e.message), source: String(e.filename || ''), line: e.lineno || 0 });
});
window.addEventListener('unhandledrejection', (e) => {
  incident('unhandledrejection', { message: String((e.reason && e.reason.message) || e.reason) });
});
document.addEventListener('securitypolicyviolation', (e) => {
  log('error', `blocked by content security policy: ${e.violatedDirective} ${e.blockedURI}`);
});

const $ = (id) => document.getElementById(id);
const md = createMarkdown();
const images = new ImageLoader();
let focused = 'source';
// Timings the benchmark reads: key press to its delta, key press to the rendered pane.
const timings = { keyToDelta: [], keyToRendered: [], renders: [] };
let keyStart = null;
let renderKeyStart = null;
let keyCount = 0;
// Every key press the page has had, so the application's commands and its saving wait for
// the keys pressed before them.
const keyOrder = new KeyOrder((message) => {
  // Keys the rendered pane holds for text not yet in place came before the command.
  if (message && message.afterKeys !== undefined && rendered.waitingFor) keepingViews(() => rendered.finishWaiting());
  receive(message);
});
window.addEventListener(
  'keydown',
  (e) => {
    if (e.isTrusted) keyOrder.keyDown();
  },
  true,
);
document.addEventListener(
  'keyup',
  () => {
    keyStart = null;
  },
  true,
);
let checksumTimer = 0;
let checksumDue = 0;
// Keys pressed before the first text arrives, applied once it is in place.
let textInPlace = false;
const heldKeys = [];
const earlyKeys = new EarlyKeys({
  caret: currentCaret,
  apply(e, caret) {
    keepingViews(() => {
      source.view.dispatch({ selection: EditorSelection.single(caret.anchor, caret.head) });
      if (caret.pane === 'rendered') {
        rendered.flush();
        rendered.replayKey(e);
      } else {
        sourceKey(e, false);
      }
    });
    return { ...currentCaret(), pane: caret.pane };
  },
  restore: showCaret,
});

// Keys applied out of sight of a click move neither pane's view.
function keepingViews(work) {
  const scrollers = [source.view.scrollDOM, $('rendered-pane')];
  const tops = scrollers.map((s) => s.scrollTop);
  work();
  scrollers.forEach((s, i) => (s.scrollTop = tops[i]));
}

function sendChecksum() {
  clearTimeout(checksumTimer);
  checksumTimer = 0;
  const doc = source.view.state.doc;
  post({ type: FromPage.docChecksum, length: doc.length, hash: hashDoc(doc) });
}

function checksumAfterEdit() {
  const now = performance.now();
  if (!checksumTimer) checksumDue = now + CHECKSUM_MAX_WAIT_MS;
  clearTimeout(checksumTimer);
  checksumTimer = setTimeout(
    () => guard('checksum', sendChecksum),
    Math.max(0, Math.min(CHECKSUM_DELAY_MS, checksumDue - now)),
  );
}

function onSourceUpdate(trs) {
  const state = source.view.state;
  let docChanged = trs.length === 0;
  let selectionSet = trs.length === 0;
  for (const tr of trs) {
    if (tr.docChanged) {
      docChanged = true;
      rendered.noteChanges(tr.changes);
      earlyKeys.noteChanges(tr.changes);
      if (!tr.annotation(fromApp)) {
        post({ type: FromPage.docDelta, changes: changeTriples(tr.changes) });
        if (keyStart !== null) timings.keyToDelta.push(performance.now() - keyStart);
        keyStart = null;
        checksumAfterEdit();
      }
    }
    if (tr.selection || tr.docChanged) selectionSet = true;
  }
  if (trs.length === 0) rendered.noteChanges(null);
  if (docChanged) rendered.schedule(state.doc);
  if (selectionSet) {
    const m = state.selection.main;
    post({ type: FromPage.selectionChanged, from: m.from, to: m.to });
  }
}

const source = new SourcePane($('source'), {
  onUpdate: (trs) => onSourceUpdate(trs),
  onFocus: () => setFocus('source'),
});

const rendered = new RenderedPane($('rendered-pane'), $('rendered'), md, images, {
  // `userEvent` as CodeMirror names its own edits, so typing groups into the same undo steps.
  edit(from, to, insert, caret, userEvent = 'input') {
    const tx = { changes: { from, to, insert }, userEvent };
    if (caret != null) tx.selection = EditorSelection.cursor(caret);
    source.view.dispatch(tx);
    // The source may have written the edit a little differently (a "\r\n" kept whole).
    return source.view.state.selection.main.head;
  },
  select(anchor, head) {
    const len = source.view.state.doc.length;
    const clamp = (p) => (Number.isInteger(p) ? Math.max(0, Math.min(p, len)) : source.view.state.selection.main.head);
    const main = source.view.state.selection.main;
    // The caret the pane shows again after an edit is no move: it must not end the undo step.
    if (main.anchor === clamp(anchor) && main.head === clamp(head)) return;
    source.view.dispatch({ selection: EditorSelection.single(clamp(anchor), clamp(head)), userEvent: 'select' });
  },
  selection: () => source.view.state.selection.main,
  undo: () => runHistory('undo'),
  redo: () => runHistory('redo'),
  openURL: (url) => post({ type: FromPage.openURL, url }),
  rendered: () => {
    find.paintRendered();
    if (renderKeyStart !== null) timings.keyToRendered.push(performance.now() - renderKeyStart);
    renderKeyStart = null;
  },
});
$('rendered').addEventListener('focus', () => setFocus('rendered'));
// The rendered pane's edits never reach the browser's own undo stack: both panes undo
// through the one history of the source.
$('rendered').addEventListener('keydown', (e) => {
  const which = historyKey(e);
  if (!which) return;
  e.preventDefault();
  runHistory(which);
});

const layout = new Layout({
  app: $('app'),
  divider: $('divider'),
  syncButton: $('sync-toggle'),
  sourceScroller: source.view.scrollDOM,
  renderedScroller: $('rendered-pane'),
  source,
  rendered,
});
const find = new FindView(source, rendered);
const appearance = new Appearance(document.documentElement);
new CaretRest(document.documentElement);
const restingCaret = new RestingCaret($('rendered-pane'), $('rendered'));
// Asked by the application once carets may rest: whether WebKit's caret can stop blinking.
window.__vpRestCaret = () => guard('restCaret', () => restingCaret.rest()) === true;

function setFocus(pane) {
  if (focused !== pane) post({ type: FromPage.focusChanged, pane });
  focused = pane;
}

function runHistory(which) {
  const ok = which === 'undo' ? source.undo() : source.redo();
  if (focused === 'rendered') {
    rendered.flush();
    rendered.placeCaret(source.view.state.selection.main.head);
  }
  return ok;
}

// Replaces the whole text with what the application already has; never echoed back.
function replaceText(text, keepHistory) {
  const state = source.view.state;
  const change = minimalChange(state.doc.toString(), text);
  if (!change) return;
  source.view.dispatch({
    changes: change,
    annotations: [fromApp.of(true), Transaction.addToHistory.of(keepHistory)],
  });
}

function applyFormat(action) {
  const state = source.view.state;
  const sel = state.selection.main;
  const doc = {
    length: state.doc.length,
    slice: (a, b) => state.doc.sliceString(a, b),
    lineAt: (pos) => state.doc.lineAt(pos),
  };
  const edit = formatEdit(doc, sel.from, sel.to, action);
  if (!edit) return;
  const tx = { changes: edit.changes, userEvent: 'input.format' };
  if (edit.selection) tx.selection = EditorSelection.single(edit.selection.from, edit.selection.to);
  source.view.dispatch(tx);
  const m = source.view.state.selection.main;
  focusPane(focused, m.anchor, m.head);
}

on(ToPage.init, (m) => {
  keyOrder.restart();
  const text = typeof m.text === 'string' ? m.text : '';
  layout.setMode(m.viewMode, false);
  layout.setFraction(m.splitFraction);
  appearance.set(m.appearance);
  source.reset(text, m.lineNumbers !== false);
  // Both panes start at the top: nothing to follow yet (following would render the
  // rendered pane here, before the source pane takes keys).
  layout.setScrollSync(m.scrollSync !== false, false);
  // The source pane is editable now. Where it shows, it is painted first and the rendered
  // pane follows that frame; shown alone, the rendered pane follows in its own task.
  if (m.viewMode === 'previewOnly') rendered.schedule(source.view.state.doc);
  else rendered.scheduleAfterFrame(source.view.state.doc);
  if (m.viewMode === 'previewOnly') $('rendered').focus();
  else source.view.focus();
  textInPlace = true;
  replayHeldKeys();
});

// Keys the application held while this page was still loading. They were pressed before
// any key this page saw itself, so they go first.
on(ToPage.heldKeys, (m) => {
  if (!Array.isArray(m.keys)) return;
  const keys = [];
  for (const k of m.keys) {
    if (!k || typeof k.key !== 'string' || !k.key) continue;
    keys.push(
      new KeyboardEvent('keydown', {
        key: k.key,
        ctrlKey: !!k.ctrlKey,
        shiftKey: !!k.shiftKey,
        altKey: !!k.altKey,
        metaKey: !!k.metaKey,
      }),
    );
  }
  heldKeys.unshift(...keys);
  keyCount += keys.length;
  if (textInPlace) replayHeldKeys();
});

// Keys held until the text was in place, applied now where the caret is shown.
function replayHeldKeys() {
  if (!heldKeys.length) return;
  const keys = heldKeys.splice(0);
  if (focused === 'rendered') {
    rendered.flush();
    for (const e of keys) guard('key', () => rendered.replayKey(e));
    return;
  }
  for (const e of keys) guard('key', () => sourceKey(e, true));
}

// A key the page applies itself in the source pane, at its selection.
function sourceKey(e, scrollIntoView) {
  const view = source.view;
  if (runScopeHandlers(view, e, 'editor')) return;
  if (!e.ctrlKey && !e.altKey && !e.metaKey && [...e.key].length === 1) {
    view.dispatch({ ...view.state.replaceSelection(e.key), userEvent: 'input.type', scrollIntoView });
  }
}

// Where keys go now, in source positions: the pane with the focus and its selection.
function currentCaret() {
  const m = source.view.state.selection.main;
  return { pane: focused, anchor: m.anchor, head: m.head };
}

function showCaret(caret) {
  source.view.dispatch({ selection: EditorSelection.single(caret.anchor, caret.head), scrollIntoView: true });
  focusPane(caret.pane, caret.anchor, caret.head);
}

// Gives `pane` the focus; the rendered pane first takes the source pane's selection, which
// its own may have gone stale beside.
function focusPane(pane, anchor, head) {
  if (pane === 'rendered') {
    rendered.flush();
    rendered.selectSource(anchor, head);
    $('rendered').focus();
  } else {
    source.view.focus();
  }
}

on(ToPage.setText, (m) => typeof m.text === 'string' && replaceText(m.text, false));
on(ToPage.patchText, (m) => typeof m.text === 'string' && replaceText(m.text, true));
on(ToPage.requestFullText, () => {
  post({ type: FromPage.docFull, text: source.text() });
  sendChecksum();
});
on(ToPage.find, (m) => find.show(m.ranges, m.currentIndex));
on(ToPage.findReveal, (m) => {
  const r = find.reveal(m.index);
  if (r) layout.reveal(r.from, r.to);
});
on(ToPage.findClear, () => find.clear());
// The application focuses the web view and posts the selection at the same moment; the
// browser's focus then puts its own caret back over the selection the editor just drew.
// Unless the person has pressed a key or the pointer since, the posted selection is put back.
function reassertOnFocus(from, to) {
  if (document.hasFocus()) return;
  const keys = keyCount;
  let pointer = false;
  const onPointer = () => {
    pointer = true;
  };
  const onFocus = () =>
    setTimeout(() => {
      window.removeEventListener('pointerdown', onPointer, true);
      if (pointer || keyCount !== keys || from > source.view.state.doc.length || to > source.view.state.doc.length)
        return;
      const main = source.view.state.selection.main;
      if (main.from !== from || main.to !== to) source.view.dispatch({ selection: EditorSelection.single(from, to) });
    }, 0);
  window.addEventListener('pointerdown', onPointer, true);
  window.addEventListener('focus', onFocus, { once: true });
}
on(ToPage.setSelection, (m) => {
  const len = source.view.state.doc.length;
  if (!Number.isInteger(m.from) || !Number.isInteger(m.to)) return;
  const from = Math.max(0, Math.min(m.from, len));
  const to = Math.max(from, Math.min(m.to, len));
  source.view.dispatch({ selection: EditorSelection.single(from, to), scrollIntoView: true });
  reassertOnFocus(from, to);
  focusPane(focused === 'rendered' || layout.mode === 'previewOnly' ? 'rendered' : 'source', from, to);
});
on(ToPage.resolveImage, (m) => {
  images.resolve(m.id, m.dataURL, $('rendered'));
  rendered.requestWindow();
});
on(ToPage.retryImages, () => images.retry($('rendered')));
on(ToPage.format, (m) => applyFormat(m.action));
on(ToPage.undo, () => runHistory('undo'));
on(ToPage.redo, () => runHistory('redo'));
on(ToPage.setAppearance, (m) => appearance.set(m.appearance));
on(ToPage.setViewMode, (m) => {
  layout.setMode(m.mode);
  if (m.mode === 'previewOnly') {
    // The rendered pane takes the caret the source pane had: its own selection may be stale,
    // or gone with the blocks it was in, and keys typed then went nowhere.
    const sel = source.view.state.selection.main;
    focusPane('rendered', sel.anchor, sel.head);
  } else if (m.mode === 'editorOnly') source.view.focus();
});
on(ToPage.setScrollSync, (m) => layout.setScrollSync(!!m.enabled));
on(ToPage.setLineNumbers, (m) => source.setLineNumbers(!!m.enabled));

document.addEventListener(
  'keydown',
  (e) => {
    if (!MODIFIERS.includes(e.key)) {
      keyCount++;
      if (!textInPlace) {
        e.preventDefault();
        e.stopImmediatePropagation();
        heldKeys.push(e);
        return;
      }
      if (earlyKeys.take(e)) {
        e.preventDefault();
        e.stopImmediatePropagation();
        return;
      }
      keyStart = performance.now();
      renderKeyStart = keyStart;
    }
    if (e.key === 'Escape' && !e.isComposing) post({ type: FromPage.escapePressed });
  },
  true,
);
// The application holds keys pressed after a click until the page has had the click: WebKit
// sends clicks and keys in separate queues, and a busy or loading page would otherwise take
// a later key first.
window.addEventListener(
  'mousedown',
  (e) => {
    if (e.isTrusted) {
      // Keys the rendered pane holds for text not yet in place were typed before this click.
      if (rendered.waitingFor) keepingViews(() => rendered.finishWaiting());
      earlyKeys.notePress(e.timeStamp);
    }
    post({ type: FromPage.pointerDown });
  },
  true,
);
// Dropping a file or link onto the page must not navigate it away.
for (const type of ['dragover', 'drop']) {
  document.addEventListener(type, (e) => {
    if (!e.target.closest || !e.target.closest('.cm-content')) e.preventDefault();
  });
}

// State for tests and benchmarks driving the page from the host.
window.__vpDebug = {
  text: () => source.text(),
  renderedVersion: () => rendered.version,
  keyCount: () => keyCount,
  timings,
  // The rendered pane has taken in every edit and found every block.
  pendingRender: () => rendered.pending !== null || (rendered.visible() && (rendered.index.busy || !!rendered.frame)),
  screenReady: () => !!rendered.screenReady && rendered.pending === null,
  flush: () => rendered.flush(),
  view: source.view,
  source,
  EditorView,
  rendered,
  layout,
  find,
  restingCaret,
  // Differences between the incrementally kept blocks and a full parse of the text, and
  // between each block in the DOM and its part of a full render.
  check() {
    rendered.finish();
    const text = source.text();
    const parsed = parseBlocks(md, text, {});
    const have = rendered.index.topBlocks();
    const problems = [];
    if (have.length !== parsed.blocks.length) problems.push(`blocks ${have.length} vs ${parsed.blocks.length}`);
    const box = document.createElement('div');
    const own = document.createElement('div');
    parsed.blocks.forEach((b, i) => {
      const h = have[i];
      if (!h) return;
      if (h.from !== b.from || h.to !== b.to || h.line !== b.line) {
        problems.push(`block ${i} at ${h.from}-${h.to} line ${h.line} vs ${b.from}-${b.to} line ${b.line}`);
      }
      box.innerHTML = renderBlock(md, b, blockSource(rendered.index.doc, b), parsed.env);
      if (h.group) {
        // A block in pieces: together they show its text, each element its own piece.
        const pieces = rendered.blocks.filter((p) => p.group === h.group);
        own.innerHTML = pieces
          .map((p) => renderPiece(md, p, blockSource(rendered.index.doc, p), rendered.index.env))
          .join('');
        const squeeze = (s) => s.replace(/\s+/g, '');
        // A block too large to render shows its source text.
        const whole = h.group.kind === 'source' ? blockSource(rendered.index.doc, b) : box.textContent;
        if (squeeze(own.textContent) !== squeeze(whole))
          problems.push(`block ${i} pieces show other text: ${own.textContent.slice(0, 300)}`);
        for (const p of pieces) {
          if (!p.el) continue;
          own.innerHTML = renderPiece(md, p, blockSource(rendered.index.doc, p), rendered.index.env);
          keepPartEnds(own);
          const clone = p.el.cloneNode(true);
          clone.querySelectorAll('span.vp-image').forEach((s) => s.replaceWith(s.querySelector('img')));
          clone.querySelectorAll('img.vp-img').forEach((img) => img.removeAttribute('src'));
          if (clone.innerHTML !== own.innerHTML)
            problems.push(`block ${i} piece at line ${p.line} element differs: ${p.el.innerHTML.slice(0, 300)}`);
          if (p.el.parentNode !== rendered.root) problems.push(`block ${i} piece at line ${p.line} misplaced`);
        }
        return;
      }
      own.innerHTML = renderBlockText(md, blockSource(rendered.index.doc, h), rendered.index.env);
      if (own.innerHTML !== box.innerHTML)
        problems.push(`block ${i} html differs: ${own.innerHTML.slice(0, 300)} VS ${box.innerHTML.slice(0, 300)}`);
      if (h.el) {
        const clone = h.el.cloneNode(true);
        clone.querySelectorAll('span.vp-image').forEach((s) => s.replaceWith(s.querySelector('img')));
        clone.querySelectorAll('img.vp-img').forEach((img) => img.removeAttribute('src'));
        if (clone.innerHTML !== box.innerHTML)
          problems.push(`block ${i} element differs: ${clone.innerHTML.slice(0, 300)}`);
        if (h.el.parentNode !== rendered.root) problems.push(`block ${i} misplaced`);
      }
    });
    return problems;
  },
};

window.__vpReceive = (message) => keyOrder.receive(message);
window.__vpKeysHandled = (count) => keyOrder.ask(count);
post({ type: FromPage.ready });
