/*
 * Builds the script injected into the page as its bridge to the host, along with the random secret
 * that script carries. The script posts each call as JSON to the message handler, holding the
 * token, the command name, the arguments and two one-shot callback ids. It also exposes a frozen
 * native entry through which the host settles those callbacks or delivers events. Events reach a
 * handler only if its id was recorded when a listen call succeeded. The script does nothing if the
 * handler is absent or the bridge object already exists, and it defines its globals as
 * non-writable and non-configurable.
 */
#include "zorvek/host/page_shim.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "zorvek/host/bridge_protocol.hpp"

namespace zorvek::host {
namespace {

// @HANDLER@, @TOKEN@ and @NATIVE@ are replaced when the source is built.
constexpr std::string_view kShimTemplate = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers["@HANDLER@"];
  if (!channel || window.__ZORVEK_BRIDGE__) {
    return;
  }
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const token = "@TOKEN@";
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallbackId = 1;

  function transformCallback(fn, once) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once: once === true });
    return id;
  }

  function call(id, value) {
    const entry = callbacks.get(id);
    if (entry === undefined) {
      return;
    }
    if (entry.once) {
      callbacks.delete(id);
    }
    entry.fn(value);
  }

  function errorText(error) {
    return error instanceof Error ? error.message : String(error);
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const name = String(cmd);
      const payload = args === undefined ? {} : args;
      let rejectId = 0;
      const resolveId = transformCallback((value) => {
        callbacks.delete(rejectId);
        if (name === "plugin:event|listen" && typeof value === "number" && payload !== null) {
          let ids = listeners.get(payload.event);
          if (ids === undefined) {
            ids = new Map();
            listeners.set(payload.event, ids);
          }
          ids.set(value, payload.handler);
        }
        resolve(value);
      }, true);
      rejectId = transformCallback((text) => {
        callbacks.delete(resolveId);
        reject(text);
      }, true);
      try {
        post(stringify({ token, cmd: name, args: payload, resolve: resolveId, reject: rejectId }));
      } catch (error) {
        callbacks.delete(resolveId);
        callbacks.delete(rejectId);
        reject(errorText(error));
      }
    });
  }

  function unregisterListener(event, eventId) {
    const ids = listeners.get(event);
    if (ids !== undefined) {
      ids.delete(eventId);
    }
  }

  const native = Object.freeze({
    settle(resolveId, rejectId, ok, text) {
      if (!ok) {
        call(rejectId, text);
        return;
      }
      let value;
      try {
        value = parse(text);
      } catch (error) {
        call(rejectId, "invalid JSON result: " + errorText(error));
        return;
      }
      call(resolveId, value);
    },
    event(handlerId, recordText) {
      const record = parse(recordText);
      const ids = listeners.get(record.event);
      if (ids !== undefined && ids.get(record.id) === handlerId) {
        call(handlerId, record);
      }
    },
  });

  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__ZORVEK_BRIDGE__", fixed(Object.freeze({ invoke, transformCallback })));
  Object.defineProperty(window, "__ZORVEK_EVENTS__", fixed(Object.freeze({ unregisterListener })));
  Object.defineProperty(window, "@NATIVE@", fixed(native));
})();
)JS";

// Replaces each occurrence of from with to, resuming the search after the inserted text so a
// replacement is never scanned again: replacing "@TOKEN@" (7 chars) with a 64-character token
// resumes 64 chars past the match.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// Fills the three placeholders from the protocol's names and the given token; the token lands
// inside a JavaScript string literal, which the hex digits from make_shim_token fit without
// escaping.
std::string page_shim_source(std::string_view token) {
    std::string source(kShimTemplate);
    replace_all(source, "@HANDLER@", kInvokeMessageHandler);
    replace_all(source, "@TOKEN@", token);
    replace_all(source, "@NATIVE@", kShimNativeEntry);
    return source;
}

// Returns 32 bytes from OpenSSL's random source as 64 lowercase hex digits.
std::string make_shim_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Without a random source there is no secret to give the page; the host cannot run safely.
        std::fputs("desktop host: the system random source failed\n", stderr);
        std::abort();
    }
    std::string token;
    // Room for two hex digits plus the NUL that snprintf writes; byte 0x0a becomes "0a".
    char digits[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        token += digits;
    }
    return token;
}

}  // namespace zorvek::host
