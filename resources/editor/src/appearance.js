// Light, dark, or whatever the desktop's colour scheme says (prefers-color-scheme,
// which WebKitGTK takes from the GTK/libadwaita style).
const VALUES = new Set(['system', 'light', 'dark']);

export class Appearance {
  constructor(root) {
    this.root = root;
    this.set('system');
  }

  set(value) {
    this.root.dataset.appearance = VALUES.has(value) ? value : 'system';
  }
}
