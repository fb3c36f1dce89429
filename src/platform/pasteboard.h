#pragma once
// The general pasteboard, plain text only. This machine has no desktop
// pasteboard, so it is simulated for the run; `pasteboard_sim` lets tests
// make it unreachable or let another application change it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace plappino::platform {

// The text on the pasteboard; none when it holds no text (nothing, or
// something else such as an image). Fails when it cannot be opened.
Result<std::optional<std::string>> pasteboard_text();
// Replaces the contents with the text. Raises the change count.
Result<void> set_pasteboard_text(std::string_view text);
// Empties the pasteboard. Raises the change count.
Result<void> clear_pasteboard();
// Counts the changes of the contents, by anyone.
std::int64_t pasteboard_change_count();

namespace pasteboard_sim {

// Empty, reachable, change count 0.
void reset();
// While on, every call fails (the count still answers).
void set_unreachable(bool on);
// While on, writes fail (reading still works).
void refuse_writes(bool on);
// Another application puts this on the pasteboard (none: content that is
// not text).
void put_from_elsewhere(std::optional<std::string> text);

}  // namespace pasteboard_sim

}  // namespace plappino::platform
