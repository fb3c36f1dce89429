#include "platform/clipboard_forms.h"

#include <algorithm>
#include <cctype>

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

// The text forms, in the order they are read: the Unicode ones first, so
// that the text is kept before anything slower is asked for.
constexpr std::string_view kTextForms[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING",
                                           "text/plain",  "TEXT",                     "COMPOUND_TEXT"};
// A picture's encodings, best first: the lossless ones, then those that lose
// detail; any other is taken after them.
constexpr std::string_view kPictureForms[] = {"image/png", "image/tiff", "image/bmp",  "image/x-bmp",
                                              "image/x-MS-bmp", "image/gif", "image/webp", "image/jpeg"};
// Names a toolkit offers a picture under beside the image/ ones: icon
// aliases, a toolkit's own picture form, and a RIFF container (WebP is one).
constexpr std::string_view kOtherPictureNames[] = {"application/ico", "text/ico", "application/x-qt-image"};
constexpr std::string_view kRiff = "audio/x-riff";
// Drawings: their own forms, not an encoding of a raster picture.
constexpr std::string_view kVectorMarks[] = {"svg", "emf", "wmf"};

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

template <std::size_t N>
std::size_t rank_in(std::string_view name, const std::string_view (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (equal_ignoring_case(name, names[i])) return i;
  return N;
}

bool is_vector_picture(std::string_view name) {
  return std::any_of(std::begin(kVectorMarks), std::end(kVectorMarks),
                     [&](std::string_view mark) { return name.find(mark) != std::string_view::npos; });
}

// A raster picture: each such form is the same picture encoded once more (a
// toolkit offers every format it can write).
bool is_picture_encoding(std::string_view name) {
  if (one_of(name, kOtherPictureNames)) return true;
  return name.starts_with("image/") && !is_vector_picture(name);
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

  std::vector<std::string> texts;
  FormRead picture;
  std::vector<FormRead> others;
  for (const auto& name : names) {
    if (is_text_form(name)) texts.push_back(name);
    else if (is_picture_encoding(name)) picture.forms.push_back(name);
    else others.push_back({{name}});
  }
  // Beside a picture a RIFF form is that picture once more; alone it is a sound.
  if (!picture.forms.empty())
    std::erase_if(others, [&](const FormRead& read) {
      if (read.forms.front() != kRiff) return false;
      picture.forms.push_back(read.forms.front());
      return true;
    });
  std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return rank_in(a, kTextForms) < rank_in(b, kTextForms);
  });
  std::stable_sort(picture.forms.begin(), picture.forms.end(), [](const std::string& a, const std::string& b) {
    return rank_in(a, kPictureForms) < rank_in(b, kPictureForms);
  });

  std::vector<FormRead> reads;
  for (auto& text : texts) reads.push_back({{std::move(text)}});
  if (!picture.forms.empty()) reads.push_back(std::move(picture));
  for (auto& read : others) reads.push_back(std::move(read));
  if (reads.size() > kMaxClipboardForms) {
    reads.resize(kMaxClipboardForms);
    plan.cut = true;
  }
  plan.reads = std::move(reads);
  return plan;
}

bool can_be_handed_on(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength && name.find('\n') == std::string_view::npos;
}

bool is_text_form(std::string_view name) { return rank_in(name, kTextForms) < std::size(kTextForms); }

}  // namespace plappino::platform
