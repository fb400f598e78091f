// The page's end of the script-message bridge: messages go out as objects to the "vp"
// handler, and come in through window.__vpReceive.
import { FromPage } from './protocol.js';

const handlers = new Map();

export function post(message) {
  const handler = globalThis.window?.webkit?.messageHandlers?.vp;
  if (!handler) return;
  try {
    handler.postMessage(message);
  } catch (_) {
    // The host went away (page being torn down): nothing to tell anyone.
  }
}

export function log(level, message) {
  post({ type: FromPage.log, level, message: String(message) });
}

export function incident(kind, fields = {}) {
  post({ ...fields, type: FromPage.incident, kind });
}

export function on(type, fn) {
  handlers.set(type, fn);
}

// Dispatches one message from the application; a failing handler is reported, never fatal.
export function receive(message) {
  if (!message || typeof message !== 'object' || typeof message.type !== 'string') return;
  const fn = handlers.get(message.type);
  if (!fn) {
    log('info', `unhandled message ${message.type}`);
    return;
  }
  try {
    fn(message);
  } catch (e) {
    incident('handler', {
      message: String(e && e.message),
      stack: String((e && e.stack) || ''),
      messageType: message.type,
    });
  }
}

// Runs an event handler or timer; a failure is reported with its message and stack (the
// page's error event only says "Script error." for its own file-loaded script) and goes
// no further, so a half-run handler never leaves the engine to apply the event its way.
export function guard(what, fn) {
  try {
    return fn();
  } catch (e) {
    incident(what, { message: String(e && e.message), stack: String((e && e.stack) || '') });
    return undefined;
  }
}
