#include "desktop/page_script.h"

#include <nlohmann/json.hpp>

namespace plappino::desktop {

namespace {

// `invoke` posts `{command, args}` and reads the answer `{ok, value|error}`;
// `listen` keeps handlers per event name. A failing handler does not stop
// the others. The delivery function is fixed on the window so a page script
// cannot replace it.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.plappino;
  const handlers = new Map();
  const noConnection = "Keine Verbindung zu Plappino.";

  const invoke = (name, args) =>
    channel.postMessage(JSON.stringify({ command: String(name), args: args === undefined ? {} : args }))
      .then((text) => JSON.parse(text), () => Promise.reject(noConnection))
      .then((answer) => (answer && answer.ok ? answer.value : Promise.reject(answer ? answer.error : noConnection)));

  const listen = (name, handler) => {
    const key = String(name);
    if (typeof handler !== "function") return Promise.reject("listen braucht eine Funktion.");
    if (!handlers.has(key)) handlers.set(key, []);
    handlers.get(key).push(handler);
    return Promise.resolve(() => {
      const list = handlers.get(key) || [];
      const at = list.indexOf(handler);
      if (at >= 0) list.splice(at, 1);
    });
  };

  const deliver = (event, payload) => {
    for (const handler of (handlers.get(event) || []).slice()) {
      try {
        handler({ event, payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  };

  for (const [key, value] of [["invoke", invoke], ["listen", listen], ["__plappinoDeliver", deliver]])
    Object.defineProperty(window, key, { value, writable: false, configurable: false, enumerable: key[0] !== "_" });
})();)JS";

}  // namespace

std::string desktop_page_script() { return std::string(kScript); }

std::string deliver_event_script(std::string_view event, std::string_view payload_json) {
  // The event name as a JSON string; the payload is compact JSON already,
  // which is a valid script expression.
  const std::string name = nlohmann::json(std::string(event)).dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace);
  return "window.__plappinoDeliver(" + name + ", " + std::string(payload_json) + ");";
}

}  // namespace plappino::desktop
