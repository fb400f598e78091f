import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Appearance } from '../src/appearance.js';

// A stand-in for matchMedia's result whose scheme the test can flip.
function fakeMedia(matches) {
  const listeners = [];
  return {
    matches,
    addEventListener: (type, fn) => listeners.push(fn),
    flip() {
      this.matches = !this.matches;
      listeners.forEach((fn) => fn());
    },
  };
}

test('the resolved theme follows the setting, and the desktop only under system', () => {
  const root = { dataset: {} };
  const media = fakeMedia(false);
  const appearance = new Appearance(root, media);
  assert.equal(root.dataset.theme, 'light');
  media.flip();
  assert.equal(root.dataset.theme, 'dark');
  appearance.set('light');
  assert.equal(root.dataset.theme, 'light');
  media.flip();
  media.flip();
  assert.equal(root.dataset.theme, 'light');
  appearance.set('dark');
  assert.equal(root.dataset.theme, 'dark');
  appearance.set('bogus');
  assert.equal(root.dataset.appearance, 'system');
  assert.equal(root.dataset.theme, 'dark');
});
