// Writes the C++ constants of the editor page's messages: node protocol-gen.mjs TABLE HEADER
// The page reads the same table through src/protocol.js.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

export function cppHeader(table) {
  const constant = (name) => {
    if (!IDENTIFIER.test(name)) throw new Error(`not a C++ name: ${name}`);
    return `inline constexpr char ${name}[] = "${name}";`;
  };
  const group = (name, messages) => [
    `namespace ${name} {`,
    ...Object.keys(messages).map(constant),
    `inline constexpr const char* kAll[] = {${Object.keys(messages).join(', ')}};`,
    `} // namespace ${name}`,
  ];
  const fields = [
    ...new Set([
      ...Object.values(table.toPage).flat(),
      ...Object.values(table.fromPage).flat(),
      ...table.heldKeyFields,
    ]),
  ].sort();
  return [
    '// Made by resources/editor/protocol-gen.mjs from resources/editor/protocol.json: edit that.',
    '#pragma once',
    '',
    'namespace vp::protocol {',
    '',
    `inline constexpr char kType[] = "${table.typeField}";`,
    '',
    '// Messages the application sends to the page.',
    ...group('toPage', table.toPage),
    '',
    '// Messages the page posts to the application.',
    ...group('fromPage', table.fromPage),
    '',
    '// The fields of those messages (and of their list items).',
    'namespace field {',
    ...fields.map(constant),
    '} // namespace field',
    '',
    '// The whole table, for tests that hold a side against it.',
    `inline constexpr char kTable[] = R"table(${JSON.stringify(table)})table";`,
    '',
    '// The options the editor page gives markdown-it and its task-list plugin, as JSON.',
    `inline constexpr char kMarkdownItOptions[] = R"(${JSON.stringify(table.markdownIt.options)})";`,
    `inline constexpr char kTaskListOptions[] = R"(${JSON.stringify(table.markdownIt.taskLists)})";`,
    '',
    '} // namespace vp::protocol',
    '',
  ].join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [tableFile, headerFile] = process.argv.slice(2);
  if (!tableFile || !headerFile) {
    console.error('usage: node protocol-gen.mjs TABLE HEADER');
    process.exit(2);
  }
  writeFileSync(headerFile, cppHeader(JSON.parse(readFileSync(tableFile, 'utf8'))));
}
