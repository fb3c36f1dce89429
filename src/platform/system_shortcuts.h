#pragma once
// The system's own keyboard shortcuts and the exclusive hot-key probe, for
// the test whether a shortcut is free. The simulated machine of the tests
// has a few of the usual macOS shortcuts; on a desktop neither exists and
// the registration's own grab is the test.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace plappino::platform {

// Modifier bits of the system's hot keys.
inline constexpr std::uint32_t kHotKeyCommand = 0x0100;
inline constexpr std::uint32_t kHotKeyShift = 0x0200;
inline constexpr std::uint32_t kHotKeyOption = 0x0800;
inline constexpr std::uint32_t kHotKeyControl = 0x1000;
// The probe's status when another program holds the combination exclusively.
inline constexpr std::int32_t kHotKeyExistsStatus = -9878;

// One entry of the system's shortcut list; a value may be missing, and
// "enabled" may be a boolean or a number.
struct SymbolicHotKey {
  std::optional<std::variant<bool, std::int64_t>> enabled;
  std::optional<std::int64_t> code;
  std::optional<std::int64_t> modifiers;
};

// The system's shortcuts; none when the list cannot be had.
std::optional<std::vector<SymbolicHotKey>> system_symbolic_hot_keys();

// Registers the combination exclusively and, on success, unregisters it at
// once. The status: 0 when it was free, kHotKeyExistsStatus when another
// program holds it, another value for other failures.
std::int32_t probe_exclusive_hot_key(std::uint16_t key_code, std::uint32_t modifiers);

namespace system_shortcuts_sim {

// The usual system shortcuts: Command+Space and Command+Option+Space
// (search), Control+Space and Control+Option+Space (input sources).
std::vector<SymbolicHotKey> usual_system_shortcuts();
// Back to the usual shortcuts, nothing held by other programs.
void reset();
// None: the list cannot be had.
void set_symbolic_hot_keys(std::optional<std::vector<SymbolicHotKey>> list);
// The probe of this combination answers `status`.
void set_probe_status(std::uint16_t key_code, std::uint32_t modifiers, std::int32_t status);

}  // namespace system_shortcuts_sim

}  // namespace plappino::platform
