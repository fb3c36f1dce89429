#pragma once
// The tone a dictation is formulated in: the person's choice, or, on "auto",
// what the kind of text field suggests.
#include <optional>
#include <string>
#include <string_view>

namespace plappino::recordings {

// "casual" or "formal" as set; otherwise "casual" in a chat, "formal" in a
// mail, none elsewhere.
std::optional<std::string> dictation_tone(std::string_view tone_setting, std::string_view field);

}  // namespace plappino::recordings
