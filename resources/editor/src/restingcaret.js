// Where WebKit draws the caret itself (the rendered pane), it blinks for as long as the
// page has focus, and under software rendering each blink repaints the whole view. When
// the application lets carets rest (GTK's blink timeout), the page draws a still caret
// of its own in the rendered pane and hides WebKit's; the source pane's caret is already
// drawn by the page. The next key or click gives WebKit its caret back.
const TRANSPARENT = 'rgba(0, 0, 0, 0)';
const WAKE = ['keydown', 'mousedown', 'pointerdown', 'touchstart', 'compositionstart', 'focusout'];

function elementOf(node) {
  return node && (node.nodeType === 1 ? node : node.parentElement);
}

function invisibleCaret(element) {
  return !!element && element.isContentEditable && getComputedStyle(element).caretColor === TRANSPARENT;
}

// The caret's box for a collapsed range. On an empty line the engine gives the range no
// box: the caret then stands at the start of its element's content, one line high.
function caretRect(range) {
  const rects = range.getClientRects();
  const rect = rects.length ? rects[rects.length - 1] : range.getBoundingClientRect();
  if (rect && rect.height > 0) return rect;
  const element = elementOf(range.startContainer);
  if (!element) return null;
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.2;
  if (!(lineHeight > 0)) return null;
  return {
    left: box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft),
    top: box.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop),
    height: lineHeight,
  };
}

export class RestingCaret {
  constructor(pane, content) {
    this.pane = pane; // the rendered pane's scroller
    this.content = content; // its editable element
    this.mark = null;
    this.frame = 0;
    for (const type of WAKE) document.addEventListener(type, () => this.wake(), true);
    window.addEventListener('blur', () => this.wake());
    // Changes nobody typed (a reload, an image arriving, a new window size) move the caret.
    document.addEventListener('selectionchange', () => this.follow());
    window.addEventListener('resize', () => this.follow());
    this.changes = new MutationObserver(() => this.follow());
  }

  get resting() {
    return !!this.mark;
  }

  // True when WebKit's caret may stop blinking: the caret is the page's own, or now is.
  rest() {
    if (!document.hasFocus()) return false;
    const selection = getSelection();
    if (!selection || !selection.rangeCount || !selection.isCollapsed) return false;
    const at = elementOf(selection.focusNode);
    if (invisibleCaret(document.activeElement) && invisibleCaret(at)) return true;
    if (document.activeElement !== this.content || !this.content.contains(at)) return false;
    if (!this.mark) {
      this.mark = document.createElement('div');
      this.mark.className = 'vp-resting-caret';
      this.mark.setAttribute('aria-hidden', 'true');
    }
    if (!this.place()) {
      this.wake();
      return false;
    }
    this.pane.appendChild(this.mark);
    this.content.classList.add('caret-resting');
    this.changes.observe(this.content, { childList: true, subtree: true, characterData: true });
    return true;
  }

  wake() {
    if (!this.mark) return;
    this.changes.disconnect();
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.content.classList.remove('caret-resting');
    this.mark.remove();
    this.mark = null;
  }

  follow() {
    if (!this.mark || this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (this.mark && !this.place()) this.mark.style.display = 'none';
    });
  }

  // Puts the drawn caret where the selection's caret is, in the pane's scrolled space.
  place() {
    const selection = getSelection();
    if (!selection.rangeCount || !selection.isCollapsed) return false;
    const rect = caretRect(selection.getRangeAt(0));
    if (!rect) return false;
    const box = this.pane.getBoundingClientRect();
    const style = this.mark.style;
    style.display = '';
    style.left = `${rect.left - box.left + this.pane.scrollLeft}px`;
    style.top = `${rect.top - box.top + this.pane.scrollTop}px`;
    style.height = `${rect.height}px`;
    return true;
  }
}
