#pragma once
// Which of the forms a clipboard's owner offers are kept to be put back, and
// in what order they are asked for. Every form that carries contents is
// kept as it came, the text forms each by itself (an encoding the owner
// chose cannot be made again from another), except the forms that are only
// another encoding of a picture kept already: a picture is read once, in
// the best lossless form offered, rather than in each format a toolkit
// encodes it to on request. The selection protocol's own targets carry no
// contents. The number of forms is bounded: an owner may offer thousands.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::platform {

// The most forms kept of one clipboard.
inline constexpr std::size_t kMaxClipboardForms = 64;
// The most bytes kept of one clipboard, all its forms together.
inline constexpr std::size_t kMaxClipboardBytes = 64 * 1024 * 1024;
// The text forms a text of the program's own is offered under.
inline constexpr std::string_view kTextTargets[] = {"UTF8_STRING", "TEXT", "COMPOUND_TEXT", "STRING",
                                                    "text/plain;charset=utf-8", "text/plain;charset=UTF-8",
                                                    "text/plain"};

// One thing to keep: the forms that carry it, in the order they are asked
// for; the first one the owner answers is kept, one it refuses gives way to
// the next.
struct FormRead {
  std::vector<std::string> forms;
};

struct FormPlan {
  // The texts first, then the picture, then the rest.
  std::vector<FormRead> reads;
  // Forms offered that are not asked for: over the bound, or of a name that
  // cannot be handed on.
  bool cut = false;
};

// What to ask for of the forms offered, by name.
FormPlan plan_form_reads(const std::vector<std::string>& offered);

// Whether a form's name (or type) can be handed to the keeper: none of an
// owner's names fails this but a broken one.
bool can_be_handed_on(std::string_view name);

// Whether the form carries a text.
bool is_text_form(std::string_view name);

}  // namespace plappino::platform
