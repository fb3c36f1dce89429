/*
 * Answers which shortcuts the system itself holds and what an exclusive hot-key probe returns,
 * from one process-wide table behind a mutex. When desktop services are present, both queries
 * bypass the table and give no list and status 0. Otherwise they return what the
 * system_shortcuts_sim functions last stored, beginning with the usual shortcuts. The list is
 * handed out as a copy, so callers hold nothing that a later change could touch.
 */
#include "platform/system_shortcuts.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/desktop_services.h"

namespace plappino::platform {
namespace {

constexpr std::uint16_t kSpaceKey = 49;

struct SystemShortcuts {
  std::mutex mutex;
  std::optional<std::vector<SymbolicHotKey>> list = system_shortcuts_sim::usual_system_shortcuts();
  std::map<std::pair<std::uint16_t, std::uint32_t>, std::int32_t> probe_status;
};

SystemShortcuts& shortcuts() {
  // Never freed, so it stays usable while other static objects are destroyed at exit.
  static SystemShortcuts& s = *new SystemShortcuts;
  return s;
}

}  // namespace

// On an X11 desktop there is no list of the system's own shortcuts and no
// separate probe: the grab that registers a shortcut fails when another
// client (the window manager included) holds the combination.
std::optional<std::vector<SymbolicHotKey>> system_symbolic_hot_keys() {
  if (desktop_services()) return std::nullopt;
  auto& s = shortcuts();
  std::scoped_lock lock(s.mutex);
  return s.list;
}

std::int32_t probe_exclusive_hot_key(std::uint16_t key_code, std::uint32_t modifiers) {
  if (desktop_services()) return 0;
  auto& s = shortcuts();
  std::scoped_lock lock(s.mutex);
  auto it = s.probe_status.find({key_code, modifiers});
  // A combination without a stored status counts as free; key code and modifiers must both match
  // exactly.
  return it == s.probe_status.end() ? 0 : it->second;
}

namespace system_shortcuts_sim {

std::vector<SymbolicHotKey> usual_system_shortcuts() {
  const auto entry = [](std::uint32_t modifiers) {
    // Modifiers are combined bits: Command with Option is 0x0100 | 0x0800 = 0x0900.
    return SymbolicHotKey{true, kSpaceKey, static_cast<std::int64_t>(modifiers)};
  };
  return {entry(kHotKeyCommand), entry(kHotKeyCommand | kHotKeyOption), entry(kHotKeyControl),
          entry(kHotKeyControl | kHotKeyOption)};
}

void reset() {
  auto& s = shortcuts();
  std::scoped_lock lock(s.mutex);
  s.list = usual_system_shortcuts();
  s.probe_status.clear();
}

void set_symbolic_hot_keys(std::optional<std::vector<SymbolicHotKey>> list) {
  auto& s = shortcuts();
  std::scoped_lock lock(s.mutex);
  s.list = std::move(list);
}

void set_probe_status(std::uint16_t key_code, std::uint32_t modifiers, std::int32_t status) {
  auto& s = shortcuts();
  std::scoped_lock lock(s.mutex);
  s.probe_status[{key_code, modifiers}] = status;
}

}  // namespace system_shortcuts_sim

}  // namespace plappino::platform
