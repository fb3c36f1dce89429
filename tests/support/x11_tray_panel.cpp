/*
 * Brings up a tray panel in two timed waits, first for the window manager and then for the panel's
 * visible window, and hands the running process to the caller.
 */
#include "support/x11_tray_panel.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace plappino::test {

using namespace std::chrono_literals;

namespace {

// Asks once more after the loop, so a condition that came true during the last sleep still counts;
// `holds` must therefore bear being called again after it succeeded.
bool within_a_minute(const auto& holds) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!holds() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(200ms);
  return holds();
}

}  // namespace

Result<std::optional<Child>> start_x11_tray_panel(const XSession& x) {
  // A panel started while the window manager still starts up can stay unmapped.
  if (!within_a_minute([&] {
        return x.run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).value_or("").find("window id") != std::string::npos;
      }))
    return fail("der Fenstermanager meldet sich nicht");
  SpawnOptions options;
  options.argv = {"trayer", "--edge", "top"};
  options.env = x.env();
  options.err = Output::capture;
  auto panel = Child::start(options);
  // A start that fails is a success without a panel, which callers must tell apart from the
  // failures returned here.
  if (!panel) return std::optional<Child>();
  const bool shows = within_a_minute([&] {
    const std::string found = x.run({"xdotool", "search", "--onlyvisible", "--classname", "^panel$"}).value_or("");
    // xdotool prints one window id per line, so a single newline is enough; a failed search reads
    // as empty text and is tried again.
    return std::count(found.begin(), found.end(), '\n') > 0;
  });
  if (!shows)
    return fail("die Symbolleiste erscheint nicht: " + (panel->wait_for(0ms) ? "beendet: " + panel->err() : "läuft") +
                "\n" + x.run({"xwininfo", "-root", "-tree"}).value_or(""));
  return std::optional<Child>(std::move(*panel));
}

}  // namespace plappino::test
