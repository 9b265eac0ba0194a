// The probe page: runs its checks through the bridge once and reports each result through the
// "report" command, which the probe prints for the tests to read.
const bridge = window.__ZORVEK_BRIDGE__;
const events = window.__ZORVEK_EVENTS__;
const violations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI });
});

function report(name, data) {
  return bridge.invoke("report", { name, ...data });
}

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, type: typeof error, isError: error instanceof Error, value: error };
  }
}

async function listen(event, handler) {
  const handlerId = bridge.transformCallback(handler, false);
  const eventId = await bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
  return async () => {
    events.unregisterListener(event, eventId);
    await bridge.invoke("plugin:event|unlisten", { event, eventId });
  };
}

async function run() {
  await report("start", { bridge: typeof bridge, invoke: typeof bridge.invoke, events: typeof events });
  document.getElementById("root").textContent = "probe running";

  let evalRan = false;
  try {
    evalRan = (0, eval)("true");
  } catch (error) {
    evalRan = false;
  }
  const page = await fetch("/index.html");
  await report("csp", {
    inlineScriptRan: window.__inlineScriptRan === true,
    evalRan,
    styledWidth: getComputedStyle(document.getElementById("styled")).width,
    pagePolicy: page.headers.get("content-security-policy"),
    violations,
  });

  const sent = JSON.parse('{"text":"ação \\u2028 </script>","n":5,"nested":{"list":[1,null,true]},"__proto__":{"x":1}}');
  const echoed = await settle(bridge.invoke("echo", sent));
  await report("echo", {
    ...echoed,
    ownKeys: echoed.ok ? Object.keys(echoed.value) : [],
    prototypeUntouched: echoed.ok && Object.getPrototypeOf(echoed.value) === Object.prototype,
  });
  await report("no_args", await settle(bridge.invoke("echo")));
  await report("unknown", await settle(bridge.invoke("get_News", {})));
  await report("failure", await settle(bridge.invoke("fail", {})));
  await report("plugin", await settle(bridge.invoke("plugin:window|close", {})));
  await report("own_thread", await settle(bridge.invoke("own_thread_echo", { lane: "own" })));

  const order = [];
  const stop = await listen("probe://ping", (record) => order.push({ kind: "event", record }));
  order.push({ kind: "reply", value: await bridge.invoke("emit_then_reply", { seq: 1 }) });
  await stop();
  order.push({ kind: "reply", value: await bridge.invoke("emit_then_reply", { seq: 2 }) });
  await report("events", { order });

  let ticks = 0;
  const timer = setInterval(() => ticks++, 20);
  const started = performance.now();
  const at = () => Math.round(performance.now() - started);
  const slow = bridge.invoke("slow", { ms: 1500 }).then((value) => ({ value, at: at() }));
  const queued = bridge.invoke("echo", { after: "slow" }).then((value) => ({ value, at: at() }));
  const ping = await bridge.invoke("ping", {});
  const pingAt = at();
  const ticksWhenPinged = ticks;
  const slowResult = await slow;
  const ticksDuringSlow = ticks;
  const queuedResult = await queued;
  clearInterval(timer);
  await report("responsive", { ping, pingAt, ticksWhenPinged, slow: slowResult, queued: queuedResult, ticksDuringSlow });

  await report("done", {});
}

run().catch((error) => report("crash", { text: String(error && error.stack ? error.stack : error) }));
