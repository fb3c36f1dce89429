#include "desktop/page_script.h"

#include <nlohmann/json.hpp>

#include "shell/page_events_script.h"

namespace plappino::desktop {

namespace {

// `invoke` posts `{command, args}` and reads the answer `{ok, value|error}`.
// The delivery function is fixed on the window so a page script cannot
// replace it.
constexpr std::string_view kScriptStart = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.plappino;
  const noConnection = "Keine Verbindung zu Plappino.";
)JS";

constexpr std::string_view kScriptEnd = R"JS(
  const invoke = (name, args) =>
    channel.postMessage(JSON.stringify({ command: String(name), args: args === undefined ? {} : args }))
      .then((text) => JSON.parse(text), () => Promise.reject(noConnection))
      .then((answer) => (answer && answer.ok ? answer.value : Promise.reject(answer ? answer.error : noConnection)));

  for (const [key, value] of [["invoke", invoke], ["listen", listen], ["__plappinoDeliver", deliver]])
    Object.defineProperty(window, key, { value, writable: false, configurable: false, enumerable: key[0] !== "_" });
})();)JS";

}  // namespace

std::string desktop_page_script() {
  return std::string(kScriptStart) + std::string(shell::kPageEventsScript) + std::string(kScriptEnd);
}

std::string deliver_event_script(std::string_view event, std::string_view payload_json) {
  // The event name as a JSON string; the payload is compact JSON already,
  // which is a valid script expression.
  const std::string name = nlohmann::json(std::string(event)).dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace);
  return "window.__plappinoDeliver(" + name + ", " + std::string(payload_json) + ");";
}

}  // namespace plappino::desktop
