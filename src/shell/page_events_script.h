#pragma once
// The part of the page script that every kind of window shares: `listen`
// keeps handlers per event name and answers a function that removes the
// handler again; `deliver(event, payload)` calls each handler of that event
// with `{event, payload}`, and a failing handler does not stop the others.
#include <string_view>

namespace plappino::shell {

inline constexpr std::string_view kPageEventsScript = R"JS(
  const handlers = new Map();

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
)JS";

}  // namespace plappino::shell
