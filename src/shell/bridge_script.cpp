// The script every served page gets before its own scripts.
#include <nlohmann/json.hpp>

#include "shell/bridge.h"
#include "shell/page_events_script.h"

namespace plappino::shell {

namespace {

// `invoke` answers with the command's value or rejects with its text;
// `listen` hears the events sent to this window.
constexpr std::string_view kScriptStart = R"JS((() => {
  "use strict";
  const config = __CONFIG__;
  const noConnection = "Keine Verbindung zu Plappino.";
)JS";

constexpr std::string_view kScriptEnd = R"JS(
  // The stream opens once the page's own scripts have run and subscribed,
  // so the state sent on connecting finds its listeners.
  const connect = () => {
    const events = new EventSource("/.bridge/events?window=" + encodeURIComponent(config.window) +
                                   "&token=" + encodeURIComponent(config.token));
    events.onmessage = (message) => {
      let data;
      try { data = JSON.parse(message.data); } catch (e) { return; }
      deliver(data.event, data.payload);
    };
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", connect, { once: true });
  else connect();

  const invoke = (name, args) =>
    fetch("/.bridge/invoke", {
      method: "POST",
      cache: "no-store",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", "X-Plappino-Token": config.token },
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

std::string page_script(std::string_view window, std::string_view secret) {
  nlohmann::json config = {{"window", std::string(window)}, {"token", std::string(secret)}};
  std::string text = config.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // The configuration sits inside a script element: "<" could close it.
  std::string escaped;
  for (char c : text) escaped += c == '<' ? std::string("\\u003c") : std::string(1, c);
  std::string script = std::string(kScriptStart) + std::string(kPageEventsScript) + std::string(kScriptEnd);
  script.replace(script.find("__CONFIG__"), std::string_view("__CONFIG__").size(), escaped);
  return script;
}

}  // namespace plappino::shell
