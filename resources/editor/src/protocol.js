// The names of the messages between this page and the application, and the markdown-it
// options both render with, from the one table the application's constants are made from.
import table from '../protocol.json' with { type: 'json' };

const names = (messages) => Object.freeze(Object.fromEntries(Object.keys(messages).map((name) => [name, name])));

// Messages the application sends: the page handles each with on().
export const ToPage = names(table.toPage);
// Messages the page posts.
export const FromPage = names(table.fromPage);

export const markdownItOptions = Object.freeze({ ...table.markdownIt.options });
export const taskListOptions = Object.freeze({ ...table.markdownIt.taskLists });
