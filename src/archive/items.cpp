/*
 * Decides which recordings go into the team archive and turns each into its JSON document, and a
 * meeting also into a Slack notice. Candidates are filtered by the device's settings; the document
 * then depends on the recording kind, and its serialised form is what callers get as bytes.
 * Speaker labels pass through one renaming helper before titles are trimmed and before text is
 * escaped, so a chosen name is treated like the text around it. The functions keep no state and
 * leave their arguments unchanged.
 */
#include "archive/items.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/unicode.h"

namespace plappino::archive {
namespace {

using recordings::Meta;
using recordings::RecordingKind;
using recordings::SpeakerNames;

// Counted in characters, not bytes, so "ä" counts once.
constexpr std::size_t kDictationTitleChars = 60;
constexpr std::size_t kMaxSlackUrlBytes = 250;

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::ranges::find(list, id) != list.end();
}

// The resend list matters only for an id that is also in the sent list; an unsent recording passes
// without it. The checks common to both kinds come first, then each kind must show content of its
// own.
bool is_candidate(const Meta& meta, const store::Device& device) {
  if (meta.state != recordings::RecordingState::done || meta.created_at < device.since) return false;
  if (contains(device.sent, meta.id) && !contains(device.resend, meta.id)) return false;
  if (meta.kind == RecordingKind::meeting) return !meta.lines.empty() || meta.summary.has_value();
  return device.dictations && meta.text && !trim_unicode(*meta.text).empty();
}

// Labels replaced by chosen names only: the own label stays a label.
std::string named(std::string_view text, const SpeakerNames& names) {
  return recordings::apply_speaker_names(text, names, std::nullopt);
}

Json named_list(const std::vector<std::string>& entries, const SpeakerNames& names) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(named(entry, names));
  return list;
}

// JSON has no notation for infinity or NaN, so such a time becomes null.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Trims after the names are filled in, so a title of nothing but white space falls back to
// "Meeting" as well.
std::string meeting_title(const Meta& meta, const SpeakerNames& names) {
  if (!meta.summary) return "Meeting";
  std::string title = trim_unicode(named(meta.summary->title, names));
  return title.empty() ? "Meeting" : title;
}

// Folds each run of white space into one space and drops it at both ends, then cuts: "Lieber\tHerr
// Müller,\n" becomes "Lieber Herr Müller,". Folding first keeps line breaks out of the title and
// spends none of the 60 characters on repeated blanks.
std::string dictation_title(const Meta& meta) {
  std::string folded;
  std::string word;
  // Moves the collected word over, with a space only between words; an empty word means a further
  // blank in the same run and adds nothing.
  auto flush = [&] {
    if (word.empty()) return;
    if (!folded.empty()) folded.push_back(' ');
    folded += word;
    word.clear();
  };
  // Goes by code points, since white space such as U+00A0 takes more than one byte in UTF-8.
  for (char32_t c : to_u32(meta.text.value_or(""))) {
    if (is_white_space(c)) flush();
    else append_utf8(word, c);
  }
  // The last word has no white space behind it to trigger this.
  flush();
  std::string title = take_chars(folded, kDictationTitleChars);
  return title.empty() ? "Diktat" : title;
}

// "sections" is left out when there are none, while the other lists are written even when empty.
// Members are set in ascending order, and a new one belongs at its alphabetical place.
Json summary_json(const recordings::Summary& summary, const SpeakerNames& names) {
  Json out = Json::object();
  out["decisions"] = named_list(summary.decisions, names);
  out["questions"] = named_list(summary.questions, names);
  if (!summary.sections.empty()) {
    Json sections = Json::array();
    for (const auto& section : summary.sections)
      sections.push_back(Json{{"items", named_list(section.items, names)}, {"title", named(section.title, names)}});
    out["sections"] = std::move(sections);
  }
  out["summary"] = named(summary.summary, names);
  out["title"] = named(summary.title, names);
  out["todos"] = named_list(summary.todos, names);
  return out;
}

// Names replace the label in "speaker", but the spoken text is written as it was recorded, even
// where it contains a label. Passing no own label keeps the user's lines under their label or
// chosen name.
Json meeting_json(const Meta& meta, const SpeakerNames& names) {
  Json lines = Json::array();
  for (const auto& line : meta.lines) {
    lines.push_back(Json{{"end", finite_or_null(line.end)},
                         {"speaker", recordings::speaker_name(line.speaker, std::nullopt, names)},
                         {"start", finite_or_null(line.start)},
                         {"text", line.text}});
  }
  Json out = Json::object();
  out["endedAt"] = meta.ended_at ? Json(*meta.ended_at) : Json(nullptr);
  out["kind"] = "meeting";
  out["language"] = meta.language;
  out["lines"] = std::move(lines);
  out["startedAt"] = meta.created_at;
  out["summary"] = meta.summary ? summary_json(*meta.summary, names) : Json(nullptr);
  out["title"] = meeting_title(meta, names);
  out["v"] = 1;
  return out;
}

Json dictation_json(const Meta& meta) {
  Json out = Json::object();
  out["kind"] = "dictation";
  out["language"] = meta.language;
  out["original"] = meta.original ? Json(*meta.original) : Json(nullptr);
  out["startedAt"] = meta.created_at;
  out["text"] = meta.text.value_or("");
  out["title"] = dictation_title(meta);
  out["v"] = 1;
  return out;
}

// Slack reads "&", "<" and ">" as markup; a title must not become a link or
// a mention of the whole channel.
std::string slack_escaped(std::string_view text) {
  // Working byte by byte is correct for UTF-8, because the three characters never occur inside a
  // longer sequence. Each input byte is read once, so the "&" of an inserted "&lt;" is not escaped
  // again.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string_view item_kind(const Meta& meta) {
  return meta.kind == RecordingKind::meeting ? "meeting" : "dictation";
}

std::vector<recordings::Recording> archive_candidates(const std::vector<recordings::Recording>& listed,
                                                      const store::Device& device) {
  std::vector<recordings::Recording> out;
  for (const auto& recording : listed)
    if (is_candidate(recording.meta, device)) out.push_back(recording);
  return out;
}

Json archive_item_json(const Meta& meta, const SpeakerNames& names) {
  return meta.kind == RecordingKind::meeting ? meeting_json(meta, names) : dictation_json(meta);
}

Result<std::string> archive_item_bytes(const Meta& meta, const SpeakerNames& names) {
  try {
    // dump() throws when a string is not valid UTF-8, which turns into the error text here.
    return archive_item_json(meta, names).dump();
  } catch (const nlohmann::json::exception&) {
    return fail(std::string(kPackFailedText));
  }
}

std::string slack_meeting_text(const Meta& meta, const SpeakerNames& names) {
  if (!meta.summary) return "";
  const auto& summary = *meta.summary;
  // Names go in before escaping, so a "<" in a chosen name is escaped too. The asterisks for bold
  // are added outside the escaped part and keep their effect.
  const std::string title = trim_unicode(named(summary.title, names));
  std::string text = "*" + slack_escaped(title.empty() ? "Meeting" : title) + "*\n";
  const std::string body = trim_unicode(named(summary.summary, names));
  if (!body.empty()) text += slack_escaped(body) + "\n";
  if (!summary.todos.empty()) {
    text += "\n*To-dos*\n";
    for (const auto& todo : summary.todos) text += "\u2022 " + slack_escaped(named(todo, names)) + "\n";
  }
  return text;
}

bool check_slack_webhook(std::string_view address) {
  // The prefix alone passes, and 249 bytes is the longest address accepted. The size is checked
  // before the text is decoded below.
  if (!address.starts_with(kSlackWebhookPrefix) || address.size() >= kMaxSlackUrlBytes) return false;
  // Decoded first, so that white space outside ASCII is found as well.
  return std::ranges::none_of(to_u32(address), is_white_space);
}

}  // namespace plappino::archive
