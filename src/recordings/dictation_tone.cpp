/*
 * An explicit setting is tested before the field, so "formal" stays formal in a chat; any other
 * setting, even empty, falls through to the field.
 */
#include "recordings/dictation_tone.h"

namespace plappino::recordings {

std::optional<std::string> dictation_tone(std::string_view tone_setting, std::string_view field) {
  if (tone_setting == "casual" || tone_setting == "formal") return std::string(tone_setting);
  if (field == "chat") return "casual";
  if (field == "mail") return "formal";
  return std::nullopt;
}

}  // namespace plappino::recordings
