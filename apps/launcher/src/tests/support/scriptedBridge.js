// A scripted stand-in for the window host's bridge: it speaks the page-side contract (invoke,
// transformCallback, unregisterListener, the two event commands) and answers the launcher's commands
// from a script. Tests drive it through the control object it returns (also window.__ZORVEK_SCRIPT__).
//
// The function is self-contained on purpose: browser tests inject its source text before the page
// loads, so it may use nothing from outside its own body.
//
// script.answers maps a command name to its answer, or to a list of answers used in turn (the last one
// repeats):
//   { value: V }   resolves with a copy of V
//   { error: T }   rejects with the plain text T
//   { hold: true } stays pending until the test settles it with resolve() or reject()
// A command without an answer rejects with the host's not-found text, as the real host does.
export function installScriptedBridge(win, script) {
  var answers = {};
  var callbacks = {};
  var nextCallbackId = 1;
  var listeners = [];
  var nextEventId = 1;
  var calls = [];
  var held = [];

  function copy(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  function setAnswer(command, answer) {
    answers[command] = Array.isArray(answer) ? answer.slice() : [answer];
  }

  Object.keys((script && script.answers) || {}).forEach(function (command) {
    setAnswer(command, script.answers[command]);
  });

  function takeAnswer(command) {
    var queue = answers[command];
    if (!queue || queue.length === 0) return null;
    return queue.length > 1 ? queue.shift() : queue[0];
  }

  function invoke(command, args) {
    calls.push({ command: command, args: copy(args) });
    if (command === 'plugin:event|listen') {
      var eventId = nextEventId++;
      listeners.push({ event: args.event, eventId: eventId, handler: args.handler });
      return Promise.resolve(eventId);
    }
    if (command === 'plugin:event|unlisten') {
      return Promise.resolve(null);
    }
    if (command.indexOf('plugin:') === 0) {
      return Promise.reject(command + ' not allowed');
    }
    var answer = takeAnswer(command);
    if (answer === null) return Promise.reject('Command ' + command + ' not found');
    if (answer.hold) {
      return new Promise(function (resolve, reject) {
        held.push({ command: command, args: copy(args), resolve: resolve, reject: reject });
      });
    }
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) return Promise.reject(answer.error);
    return Promise.resolve(copy(answer.value));
  }

  function transformCallback(fn, once) {
    var id = nextCallbackId++;
    callbacks[id] = { fn: fn, once: once };
    return id;
  }

  function unregisterListener(event, eventId) {
    listeners = listeners.filter(function (entry) {
      return !(entry.event === event && entry.eventId === eventId);
    });
  }

  function takeHeld(command) {
    for (var i = 0; i < held.length; i++) {
      if (held[i].command === command) return held.splice(i, 1)[0];
    }
    throw new Error('no pending call of ' + command);
  }

  var control = {
    // Every invoke in order, framework event commands included: { command, args }.
    calls: calls,
    // The launcher command names invoked so far, in order.
    commands: function () {
      return calls
        .filter(function (call) {
          return call.command.indexOf('plugin:') !== 0;
        })
        .map(function (call) {
          return call.command;
        });
    },
    setAnswer: setAnswer,
    // How many calls of the command wait to be settled.
    pending: function (command) {
      return held.filter(function (entry) {
        return entry.command === command;
      }).length;
    },
    resolve: function (command, value) {
      takeHeld(command).resolve(copy(value));
    },
    reject: function (command, error) {
      takeHeld(command).reject(error);
    },
    // Delivers one emission to every live listener of the event, as the host does; returns how many.
    emit: function (event, payload) {
      var delivered = 0;
      listeners.slice().forEach(function (entry) {
        if (entry.event !== event) return;
        var callback = callbacks[entry.handler];
        if (!callback) return;
        if (callback.once) delete callbacks[entry.handler];
        callback.fn({ event: event, id: entry.eventId, payload: copy(payload) });
        delivered++;
      });
      return delivered;
    },
    listenerCount: function (event) {
      return listeners.filter(function (entry) {
        return entry.event === event;
      }).length;
    },
  };

  win.__ZORVEK_BRIDGE__ = { invoke: invoke, transformCallback: transformCallback };
  win.__ZORVEK_EVENTS__ = { unregisterListener: unregisterListener };
  win.__ZORVEK_SCRIPT__ = control;
  return control;
}
