#include "platform/clipboard_forms.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace plappino::platform {

namespace {

// Targets that ask the owner about the selection or to act on it, or that
// name a resource of its own: none of them carries the contents.
constexpr std::string_view kProtocolTargets[] = {
    "TARGETS",   "TIMESTAMP",        "MULTIPLE",         "SAVE_TARGETS", "DELETE",       "INCR",
    "INSERT_SELECTION", "INSERT_PROPERTY", "LENGTH",     "LIST_LENGTH",  "CHARACTER_POSITION",
    "LINE_NUMBER", "COLUMN_NUMBER", "CLIENT_WINDOW",     "HOST_NAME",    "USER",         "PROCESS",
    "TASK",      "OWNER_OS",         "NAME",             "CLASS",        "PIXMAP",       "BITMAP",
    "DRAWABLE",  "COLORMAP",         "BACKGROUND",       "FOREGROUND",   "ATOM_PAIR",    "SPAN",
};

// The text in UTF-8 (or Latin-1, turned into UTF-8), most wanted first.
constexpr std::string_view kUnicodeTextForms[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
// Forms of a text in an encoding of their own: kept as they came where no
// form above is offered, else served again from the text.
constexpr std::string_view kOtherTextForms[] = {"TEXT", "COMPOUND_TEXT", "text/plain"};
// The image formats most wanted, in this order; any other is taken after them.
constexpr std::string_view kImageForms[] = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/tiff",
                                            "image/bmp"};

// Past this, and with a line break, a name cannot be handed to the keeper;
// no owner names its forms so.
constexpr std::size_t kMaxNameLength = 255;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <std::size_t N>
bool one_of(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The rank of a text form that holds Unicode; none for another form.
std::optional<std::size_t> unicode_text_rank(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kUnicodeTextForms); ++i)
    if (name == kUnicodeTextForms[i] || (i == 1 && equal_ignoring_case(name, kUnicodeTextForms[i]))) return i;
  return std::nullopt;
}

// A raster image: each such form is the same picture encoded once more
// (a toolkit offers every format it can write). A drawing's own form
// (SVG) is not.
bool is_image_encoding(std::string_view name) {
  if (name == "application/ico" || name == "text/ico") return true;
  return name.starts_with("image/") && name.find("svg") == std::string_view::npos;
}

std::size_t image_rank(std::string_view name) {
  const auto* found = std::find(std::begin(kImageForms), std::end(kImageForms), name);
  return static_cast<std::size_t>(found - std::begin(kImageForms));
}

bool can_be_handed_on(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength && name.find('\n') == std::string_view::npos;
}

}  // namespace

FormPlan plan_form_reads(const std::vector<std::string>& offered) {
  FormPlan plan;
  std::vector<std::string> names;
  for (const auto& name : offered) {
    if (one_of(name, kProtocolTargets) || std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (!can_be_handed_on(name)) {
      plan.cut = true;
      continue;
    }
    names.push_back(name);
  }

  FormRead text{{}, true};
  FormRead image;
  std::vector<FormRead> others;
  for (const auto& name : names) {
    if (unicode_text_rank(name)) text.forms.push_back(name);
    else if (is_image_encoding(name)) image.forms.push_back(name);
    else others.push_back({{name}, false});
  }
  std::stable_sort(text.forms.begin(), text.forms.end(),
                   [](const std::string& a, const std::string& b) { return *unicode_text_rank(a) < *unicode_text_rank(b); });
  std::stable_sort(image.forms.begin(), image.forms.end(),
                   [](const std::string& a, const std::string& b) { return image_rank(a) < image_rank(b); });
  // The text's other encodings are offered again from the text itself.
  if (!text.forms.empty())
    std::erase_if(others, [](const FormRead& read) { return one_of(read.forms.front(), kOtherTextForms); });

  if (!text.forms.empty()) plan.reads.push_back(std::move(text));
  if (!image.forms.empty()) plan.reads.push_back(std::move(image));
  for (auto& read : others) {
    if (plan.reads.size() == kMaxClipboardForms) {
      plan.cut = true;
      break;
    }
    plan.reads.push_back(std::move(read));
  }
  return plan;
}

bool is_text_form(std::string_view name) {
  return unicode_text_rank(name).has_value() || one_of(name, kOtherTextForms);
}

}  // namespace plappino::platform
