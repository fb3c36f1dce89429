#pragma once
// Which of the forms a clipboard's owner offers are kept to be put back, and
// in what order they are asked for. Every form that carries contents is
// kept, except the forms that are only another encoding of what is kept
// already: the text is read once and offered again in every text form, an
// image once (as PNG where offered) rather than in each format a toolkit
// encodes it to on request. The selection protocol's own targets carry no
// contents. The number of forms is bounded: an owner may offer thousands.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::platform {

// The name a kept text goes under: it stands for every text form.
inline constexpr char kTextForm[] = "UTF8_STRING";
// The most forms kept of one clipboard.
inline constexpr std::size_t kMaxClipboardForms = 64;
// The text forms a kept text is offered under again, besides its own.
inline constexpr std::string_view kTextTargets[] = {"UTF8_STRING", "TEXT", "COMPOUND_TEXT", "STRING",
                                                    "text/plain;charset=utf-8", "text/plain;charset=UTF-8",
                                                    "text/plain"};

// One thing to keep: the forms that carry it, in the order they are asked
// for; the first one the owner answers is kept.
struct FormRead {
  std::vector<std::string> forms;
  // Kept as the text, under `kTextForm` (STRING turned into UTF-8).
  bool as_text = false;
};

struct FormPlan {
  std::vector<FormRead> reads;
  // Forms offered that are not asked for: over the bound, or of a name that
  // cannot be handed on.
  bool cut = false;
};

// What to ask for of the forms offered, by name.
FormPlan plan_form_reads(const std::vector<std::string>& offered);

// Whether the form carries a text (the text itself or one of its legacy
// encodings kept as they came).
bool is_text_form(std::string_view name);

}  // namespace plappino::platform
