// Test page of the main window: calls commands, listens to an event, and
// tries what the policy must refuse. Its findings go to `window.results`.
window.results = { violations: [] };
document.addEventListener("securitypolicyviolation", (e) => {
  window.results.violations.push(e.effectiveDirective + " " + e.blockedURI);
});

const settle = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error }));

async function run() {
  const r = window.results;
  r.echo = await settle(invoke("echo", { text: "<b>fett</b>", n: 3 }));
  document.getElementById("answer").textContent = r.echo.value.text;
  r.boldElements = document.querySelectorAll("b").length;
  r.failure = await settle(invoke("fail"));
  r.unknown = await settle(invoke("no_such_command"));
  r.badArgument = await settle(invoke("needs_text", { text: 5 }));

  r.event = await new Promise((resolve) => {
    // The event stream may still be connecting: ask again until it arrives.
    const ask = () => invoke("emit_changed");
    const again = setInterval(ask, 200);
    const finish = (payload) => { clearInterval(again); resolve(payload); };
    listen("changed", (e) => finish(e.payload));
    setTimeout(() => finish("kein Ereignis"), 10000);
    ask();
  });

  r.outsideFetch = await settle(fetch("http://127.0.0.1:9/outside").then(() => "erreicht"));
  r.inlineRan = window.inlineRan === true;
  r.done = true;
}

window.addEventListener("DOMContentLoaded", () => {
  run().catch((e) => { window.results.crash = String(e); window.results.done = true; });
});
