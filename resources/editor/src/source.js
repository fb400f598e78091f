// The source pane: CodeMirror with Markdown highlighting, line numbers on demand,
// one undo history for edits made in either pane, and find highlights.
import { Annotation, Compartment, EditorSelection, EditorState, StateEffect, StateField } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  drawSelection,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  runScopeHandlers,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab, isolateHistory, redo, undo } from '@codemirror/commands';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { Language, syntaxHighlighting } from '@codemirror/language';
import { classHighlighter } from '@lezer/highlight';
import { guard } from './bridge.js';
import { wholeUnits } from './wholeunits.js';
import { leafCut } from './leafcut.js';

// Marks transactions whose text the application already has (init, setText, patchText).
export const fromApp = Annotation.define();

export const setFindEffect = StateEffect.define();

const findMark = Decoration.mark({ class: 'vp-find' });
const findCurrentMark = Decoration.mark({ class: 'vp-find vp-find-current' });

// {ranges: [{from, to}], current} kept in step with edits until the next "find".
export const findField = StateField.define({
  create: () => ({ ranges: [], current: -1, deco: Decoration.none }),
  update(value, tr) {
    for (const e of tr.effects) {
      if (e.is(setFindEffect)) {
        const len = tr.state.doc.length;
        const ranges = e.value.ranges
          .map((r) => ({ from: Math.max(0, Math.min(r.from, len)), to: Math.max(0, Math.min(r.to, len)) }))
          .filter((r) => r.to >= r.from);
        const marks = [];
        ranges.forEach((r, i) => {
          if (r.to > r.from) marks.push((i === e.value.current ? findCurrentMark : findMark).range(r.from, r.to));
        });
        return { ranges, current: e.value.current, deco: Decoration.set(marks, true) };
      }
    }
    if (!tr.docChanged || !value.ranges.length) return value;
    return {
      ranges: value.ranges.map((r) => ({ from: tr.changes.mapPos(r.from, 1), to: tr.changes.mapPos(r.to, -1) })),
      current: value.current,
      deco: value.deco.map(tr.changes),
    };
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.deco),
});

// A paste, a drop and a formatting command are each one undo step, in either pane: typing
// right before or after them never joins them.
const ownUndoStep = EditorState.transactionExtender.of((tr) =>
  ['input.paste', 'input.drop', 'input.format'].some((e) => tr.isUserEvent(e))
    ? { annotations: isolateHistory.of('full') }
    : null,
);

export class SourcePane {
  constructor(parent, { onUpdate, onFocus }) {
    this.lineNumbers = new Compartment();
    this.onUpdate = onUpdate;
    this.view = new EditorView({
      parent,
      state: this.makeState('', true),
      dispatchTransactions: (trs, view) => {
        view.update(trs);
        guard('update', () => this.onUpdate(trs));
      },
    });
    this.view.contentDOM.addEventListener('focus', () => onFocus && onFocus());
  }

  makeState(text, numbers) {
    return EditorState.create({
      doc: text,
      extensions: [
        // Only "\n" separates lines: a "\r" stays part of its line, so the text keeps
        // its exact bytes and offsets match the application's copy.
        EditorState.lineSeparator.of('\n'),
        // ...which is why neither the caret nor an edit may split a "\r\n".
        wholeUnits((tr) => !!tr.annotation(fromApp)),
        this.lineNumbers.of(numbers ? [lineNumbers(), highlightActiveLineGutter()] : []),
        history(),
        ownUndoStep,
        drawSelection(),
        highlightActiveLine(),
        EditorView.lineWrapping,
        markdown({ base: markdownLanguage, extensions: [leafCut()] }),
        syntaxHighlighting(classHighlighter),
        findField,
        EditorView.contentAttributes.of({ spellcheck: 'true', autocapitalize: 'off', 'aria-label': 'Markdown source' }),
        keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
      ],
    });
  }

  // A fresh document with a fresh undo history (the page's "init").
  reset(text, numbers) {
    this.view.setState(this.makeState(text, numbers));
    this.onUpdate([]);
  }

  setLineNumbers(on) {
    this.view.dispatch({
      effects: this.lineNumbers.reconfigure(on ? [lineNumbers(), highlightActiveLineGutter()] : []),
    });
  }

  get state() {
    return this.view.state;
  }

  text() {
    return this.view.state.doc.toString();
  }

  // How far the background parse has gone (for tests).
  parsedTo() {
    const field = this.view.state.field(Language.state, false);
    return field ? field.context.treeLen : 0;
  }

  undo() {
    return undo(this.view);
  }

  redo() {
    return redo(this.view);
  }
}

export { EditorSelection, EditorView, runScopeHandlers };
