// The script every served page gets before its own scripts.
#include <nlohmann/json.hpp>

#include "shell/bridge.h"
#include "shell/page_events_script.h"

namespace plappino::shell {

namespace {

// `invoke` answers with the command's value or rejects with its text;
// `listen` hears the events sent to this window.
//
// The run's secret arrives as the fragment of the address Plappino printed
// (a browser sends no fragment to any server) and is kept in this tab's
// session storage, which no other port's page can read; it leaves the
// address bar at once, so no history entry or copied address holds it.
// A tab opened without it gets no events and a refusal for every command.
constexpr std::string_view kScriptStart = R"JS((() => {
  "use strict";
  const config = __CONFIG__;
  const noConnection = "Keine Verbindung zu Plappino.";
  const noAccess = "Diese Seite hat keinen Zugang zu Plappino. Öffne sie über die Adresse, die Plappino beim Start zeigt.";
  const secretKey = "plappino-schluessel";
  const token = (() => {
    const given = /^#([0-9a-f]+)$/.exec(location.hash);
    if (given) {
      try { sessionStorage.setItem(secretKey, given[1]); } catch (e) { /* kept for this page only */ }
      history.replaceState(history.state, "", location.pathname + location.search);
      return given[1];
    }
    try { return sessionStorage.getItem(secretKey) || ""; } catch (e) { return ""; }
  })();
)JS";

constexpr std::string_view kScriptEnd = R"JS(
  // The stream opens once the page's own scripts have run and subscribed,
  // so the state sent on connecting finds its listeners.
  const connect = () => {
    if (!token) return;
    const events = new EventSource("/.bridge/events?window=" + encodeURIComponent(config.window) +
                                   "&token=" + encodeURIComponent(token));
    events.onmessage = (message) => {
      let data;
      try { data = JSON.parse(message.data); } catch (e) { return; }
      deliver(data.event, data.payload);
    };
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", connect, { once: true });
  else connect();

  const invoke = (name, args) => !token ? Promise.reject(noAccess) :
    fetch("/.bridge/invoke", {
      method: "POST",
      cache: "no-store",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", "X-Plappino-Token": token },
      body: JSON.stringify({ window: config.window, command: String(name),
                             args: args === undefined ? {} : args }),
    }).then(
      (response) => response.json().catch(() => Promise.reject(noConnection)),
      () => Promise.reject(noConnection),
    ).then((answer) => (answer && answer.ok ? answer.value : Promise.reject(answer ? answer.error : noConnection)));

  for (const [key, value] of [["invoke", invoke], ["listen", listen]])
    Object.defineProperty(window, key, { value, writable: false, configurable: false, enumerable: true });
})();)JS";

}  // namespace

std::string page_script(std::string_view window) {
  nlohmann::json config = {{"window", std::string(window)}};
  std::string text = config.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // The configuration sits inside a script element: "<" could close it.
  std::string escaped;
  for (char c : text) escaped += c == '<' ? std::string("\\u003c") : std::string(1, c);
  std::string script = std::string(kScriptStart) + std::string(kPageEventsScript) + std::string(kScriptEnd);
  script.replace(script.find("__CONFIG__"), std::string_view("__CONFIG__").size(), escaped);
  return script;
}

}  // namespace plappino::shell
