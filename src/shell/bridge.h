#pragma once
// The loopback bridge: serves the built-in pages to any real browser over
// HTTP on 127.0.0.1 and carries their commands to the command handler and
// the shell's events back to them.
//
// Each page gets a small script, put in before its own scripts, that
// defines `invoke(name, args)` (a promise of the command's answer) and
// `listen(name, handler)` (handler called with `{payload}`). Commands travel
// as POST requests, events as a server-sent event stream per window.
//
// Guards: only 127.0.0.1 is listened on, and the port is not shared; a
// connection that another user's process opened is closed unanswered
// before it takes a slot; every request must name exactly this address in
// `Host` (so no other name can be made to point here) and show the run's
// access token (in the printed page address once, then as a cookie), else
// it gets nothing but a 403; a request from a page of another origin, or
// that the browser marks as coming from another site, is refused; every
// command and event stream must carry the secret made for this run. A
// browser sends a cookie to every port of 127.0.0.1, so the cookie alone
// must open nothing that matters: the secret is in no answer; the page
// reads it from its address's fragment, which never leaves the browser,
// and keeps it for its tab. Nothing but the asset table is served. Heads,
// bodies, connections and event streams are limited in size, number and
// time (bridge_http.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/bridge_content.h"
#include "shell/command.h"

namespace plappino::shell {

class Shell;
struct EmittedEvent;

struct BridgeOptions {
  // 0: a free port chosen by the system. A fixed port keeps the pages'
  // origin, and so their local storage, the same from run to run.
  std::uint16_t port = 0;
  // Events whose last payload per window is sent again to a stream that
  // (re)connects, so a reloaded page shows the current state at once.
  std::vector<std::string> replayed_events{"overlay"};
};

// Carries a page's call to the command handler; `sink` gets one answer.
using PageCall = std::function<void(std::string window, std::string command,
                                    std::shared_ptr<const Json> args, AnswerSink sink)>;
// The label of the window that shows the page with this key ("/index.html"),
// or none when no window shows it.
using WindowOfPage = std::function<std::optional<std::string>(std::string_view page_key)>;

class Bridge {
 public:
  // Starts listening; fails with a German text when the port cannot be had.
  static Result<std::unique_ptr<Bridge>> start(WebContent content, BridgeOptions options,
                                               PageCall call, WindowOfPage window_of_page);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The address a browser opens for a page, e.g. page_address("index.html"),
  // with the run's access token, and the command secret as its fragment;
  // the bridge answers it with the token as a cookie and sends the browser
  // on to the address without it (the fragment goes along).
  std::string page_address(std::string_view page) const;

  // Sends one event to the streams of its window (from any thread).
  void deliver(const EmittedEvent& event);
  // Ends every stream and stops serving; waiting calls are given up.
  void stop();

 private:
  struct State;
  explicit Bridge(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;

  friend Result<std::unique_ptr<Bridge>> attach_bridge(Shell& shell, WebContent content,
                                                       BridgeOptions options);
};

// A bridge wired to the shell: page calls go to the shell's command entry,
// the shell's events to the pages, and a page belongs to the window whose
// page it is. Detaches from the shell when destroyed.
Result<std::unique_ptr<Bridge>> attach_bridge(Shell& shell, WebContent content,
                                              BridgeOptions options);

// The port setting of the environment (`PLAPPINO_BRIDGE_PORT`): none when
// unset or empty, an error text when it is not a number from 1 to 65535.
Result<std::optional<std::uint16_t>> bridge_port_from_environment();

// The script each page gets, for the window `window`. It takes the run's
// secret from the address's fragment into the tab's session storage.
std::string page_script(std::string_view window);

}  // namespace plappino::shell
