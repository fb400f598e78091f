// Both ends of the page's messages against the one table they are named in: every name the
// page or the application sends or handles is in it, and every entry is sent and handled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cppHeader } from '../protocol-gen.mjs';
import { FromPage, ToPage, markdownItOptions, taskListOptions } from '../src/protocol.js';

const root = fileURLToPath(new URL('../../..', import.meta.url));
const table = JSON.parse(readFileSync(join(root, 'resources/editor/protocol.json'), 'utf8'));
const toPage = Object.keys(table.toPage);
const fromPage = Object.keys(table.fromPage);

function files(dir, pattern) {
  return readdirSync(join(root, dir), { recursive: true })
    .filter((f) => pattern.test(f))
    .map((f) => ({ name: join(dir, f), text: readFileSync(join(root, dir, f), 'utf8') }));
}
const page = files('resources/editor/src', /\.js$/);
const app = files('app', /\.(cpp|h)$/);

const matches = (sources, re) => {
  const found = new Map();
  for (const { name, text } of sources) {
    for (const m of text.matchAll(re)) found.set(m[1], name);
  }
  return found;
};
const sorted = (names) => [...names].sort();

test('no message name is in both directions', () => {
  assert.deepEqual(
    toPage.filter((n) => fromPage.includes(n)),
    [],
  );
});

test('the page handles each message the application sends and posts each one it receives', () => {
  const used = matches(page, /\bToPage\.(\w+)/g);
  const handled = matches(page, /\bon\(ToPage\.(\w+)/g);
  const posted = matches(page, /\btype: FromPage\.(\w+)/g);
  const named = matches(page, /\bFromPage\.(\w+)/g);
  assert.deepEqual(
    sorted(used.keys()).filter((n) => !toPage.includes(n)),
    [],
    'unknown ToPage names',
  );
  assert.deepEqual(
    sorted(named.keys()).filter((n) => !fromPage.includes(n)),
    [],
    'unknown FromPage names',
  );
  assert.deepEqual(sorted(handled.keys()), sorted(toPage));
  assert.deepEqual(sorted(posted.keys()), sorted(fromPage));
  assert.deepEqual(Object.keys(ToPage), toPage);
  assert.deepEqual(Object.keys(FromPage), fromPage);
});

test('the page names no message by a string of its own', () => {
  for (const { name, text } of page) {
    assert.doesNotMatch(text, /\bon\(\s*['"`]/, name);
    assert.doesNotMatch(text, /\bpost\(\{[^}]*\btype:\s*['"`]/, name);
  }
});

test('the application sends each message the page handles and handles each one it posts', () => {
  const sent = matches(app, /\btoPage::(\w+)/g);
  const handled = matches(app, /==\s*(?:\w+::)*fromPage::(\w+)/g);
  assert.deepEqual(sorted(sent.keys()), sorted(toPage));
  assert.deepEqual(sorted(handled.keys()), sorted(fromPage));
  const fields = matches(app, /\bfield::(\w+)/g);
  const known = new Set([
    ...Object.values(table.toPage).flat(),
    ...Object.values(table.fromPage).flat(),
    ...table.heldKeyFields,
  ]);
  assert.deepEqual(
    sorted(fields.keys()).filter((f) => !known.has(f)),
    [],
    'fields not in the table',
  );
  // What the application sends it fills in itself.
  const sentFields = new Set([...Object.values(table.toPage).flat(), ...table.heldKeyFields]);
  assert.deepEqual(
    sorted(sentFields).filter((f) => !fields.has(f)),
    [],
    'fields the application never writes',
  );
});

// The shell's own action names ("undo", "find") are no messages: the document code is what
// talks to the page.
test('the application names no message by a string of its own', () => {
  const names = [...toPage, ...fromPage, table.typeField];
  for (const { name, text } of app.filter((f) => f.name.startsWith('app/document/'))) {
    const code = text.replace(/\/\/.*$/gm, ''); // comments may quote them
    for (const n of names) assert.ok(!code.includes(`"${n}"`), `${name} spells "${n}"`);
  }
});

test('the generated header has a constant for each name and field', () => {
  const header = cppHeader(table);
  for (const n of [...toPage, ...fromPage]) assert.match(header, new RegExp(`char ${n}\\[\\] = "${n}";`));
  assert.match(
    header,
    /kMarkdownItOptions\[\] = R"\(\{"html":false,"linkify":true,"typographer":false,"breaks":true\}\)"/,
  );
  assert.throws(() => cppHeader({ ...table, toPage: { 'not-a-name': [] } }), /not a C\+\+ name/);
});

test('the page renders with the options of the table', () => {
  assert.deepEqual(markdownItOptions, table.markdownIt.options);
  assert.deepEqual(taskListOptions, table.markdownIt.taskLists);
});
