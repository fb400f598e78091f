// Light, dark, or whatever the desktop's colour scheme says (prefers-color-scheme,
// which WebKitGTK takes from the GTK/libadwaita style). The resolved scheme goes
// into data-theme so the style sheet names its dark colours once.
const VALUES = new Set(['system', 'light', 'dark']);

export class Appearance {
  constructor(root, media = globalThis.matchMedia?.('(prefers-color-scheme: dark)')) {
    this.root = root;
    this.media = media;
    this.media?.addEventListener?.('change', () => this.apply());
    this.set('system');
  }

  set(value) {
    this.root.dataset.appearance = VALUES.has(value) ? value : 'system';
    this.apply();
  }

  apply() {
    const requested = this.root.dataset.appearance;
    const dark = requested === 'dark' || (requested === 'system' && !!this.media?.matches);
    this.root.dataset.theme = dark ? 'dark' : 'light';
  }
}
