/*
 * Stores the names a person gives to speaker labels and builds the speaker rows that offer a name
 * for labels still without one. A rename checks the meeting and the label, reads the stored names,
 * changes one entry, writes the record back whole and then notifies the caller; a failure ends it
 * before the next step. The speaker list works on data already in memory: it collects the labels
 * and their seconds first, because the guess from a single calendar guest needs the final number
 * of labels. No state is kept between calls.
 */
#include "meetings/speaker_names.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/disk_full.h"
#include "base/unicode.h"
#include "store/calendar_link.h"
#include "store/paths.h"

namespace plappino::meetings {
namespace {

constexpr const char* kNotThere = "Gibt es nicht.";
constexpr const char* kNoSuchSpeaker = "Diesen Sprecher gibt es nicht.";
constexpr const char* kNotSaved = "Konnte nicht speichern.";
constexpr double kMinHintConfidence = 0.5;

// Tests code points, not bytes: 128 to 159 also occur as bytes inside ordinary UTF-8 letters, so
// the text has to be decoded first.
bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::u32string piece;
  for (char32_t c : to_u32(text)) {
    if (!is_white_space(c)) {
      piece.push_back(c);
    } else if (!piece.empty()) {
      pieces.push_back(to_utf8(piece));
      piece.clear();
    }
  }
  // A last word with no white space after it is still in `piece`; blank text leaves nothing there
  // and gives no pieces.
  if (!piece.empty()) pieces.push_back(to_utf8(piece));
  return pieces;
}

// Looks at the given names, not the labels. Only ASCII case is ignored: "bea KURZ" takes "Bea
// Kurz", but a name that differs in "Ä" and "ä" stays free.
bool taken_by_a_name(std::string_view candidate, const recordings::SpeakerNames& names) {
  return std::ranges::any_of(names, [&](const auto& entry) { return equal_ignoring_ascii_case(entry.second, candidate); });
}

// The event's attendees as names to offer: not the calendar's own account,
// not blank, each name once, as stored.
std::vector<std::string> calendar_names(const recordings::Meta& meta, const std::optional<std::string>& own_email) {
  std::vector<std::string> names;
  if (!meta.event) return names;
  for (const auto& attendee : meta.event->attendees) {
    if (own_email && equal_ignoring_ascii_case(attendee.email, *own_email)) continue;
    if (trim_unicode(attendee.name).empty()) continue;
    // Compares names, not addresses: two guests called "Anna Berg" give one entry, at the place of
    // the first.
    if (std::ranges::find(names, attendee.name) != names.end()) continue;
    names.push_back(attendee.name);
  }
  return names;
}

// The calendar names whose whole name or first word matches the hint.
std::vector<std::string> matching_names(const std::vector<std::string>& calendar, const std::string& hint) {
  const std::string wanted = to_lower(hint);
  std::vector<std::string> matches;
  for (const auto& name : calendar) {
    const auto words = split_white_space(name);
    // "bea" finds "Bea Kurz" by its first word, while "anna" finds both "Anna Berg" and "Anna
    // Lang". The empty check comes before front(), which needs at least one word.
    if (to_lower(name) == wanted || (!words.empty() && to_lower(words.front()) == wanted)) matches.push_back(name);
  }
  return matches;
}

struct Suggestion {
  std::optional<std::string> name;
  bool from_calendar = false;
};

Suggestion suggest(const recordings::Meta& meta, const std::string& label, const std::vector<std::string>& calendar,
                   std::size_t other_labels) {
  if (meta.summary) {
    // Takes the first hint that qualifies, not the most confident one; a confidence of exactly 0.5
    // is enough.
    const auto hint = std::ranges::find_if(meta.summary->names, [&](const recordings::NameHint& h) {
      return h.speaker == label && h.confidence >= kMinHintConfidence;
    });
    if (hint != meta.summary->names.end()) {
      const std::string trimmed = trim_unicode(hint->name);
      if (!trimmed.empty()) {
        const auto matches = matching_names(calendar, trimmed);
        // A single match replaces the hint with the full calendar name. With none or several the
        // hint's own text is offered, since choosing between two Annas would be a guess.
        if (matches.size() == 1) return {matches.front(), true};
        return {trimmed, false};
      }
    }
  }
  // Also reached when the hint found was blank. One guest and one label that is not the person's
  // own leave just one pairing.
  if (calendar.size() == 1 && other_labels == 1) return {calendar.front(), true};
  return {};
}

// The names the person gave, read to be changed and written back whole: a
// names.json that cannot be read is never written over (the failure says
// why), one that is no names record is kept aside first.
Result<recordings::SpeakerNames> stored_names_to_change(const std::filesystem::path& folder) {
  const auto path = folder / recordings::kNamesFile;
  const auto stored = store::read_json_file(path);
  const auto is_names = [](const Json& json) { return recordings::speaker_names_from_json(json).has_value(); };
  // Has to succeed before anything is written, as the new record takes the place of the file at
  // `path`.
  if (auto way = store::make_way_for_record(path, stored, is_names, recordings::kNamesUnreadableLead); !way) {
    // For an unreadable file the error is already the full sentence to show; other failures get
    // their text from file_error_text, as a failed write does.
    const bool unreadable = !stored && stored.error() == store::ReadFailure::unreadable;
    return fail(unreadable ? way.error() : file_error_text(way.error(), kNotSaved));
  }
  if (!stored) return recordings::SpeakerNames{};
  // JSON that parses but is no names record, such as a number for a name, starts again from no
  // names.
  return recordings::speaker_names_from_json(*stored).value_or(recordings::SpeakerNames{});
}

}  // namespace

std::string clean_speaker_name(std::string_view typed) {
  std::string joined;
  for (const auto& piece : split_white_space(typed)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  // Controls go after the folding because tab and newline are both: dropped first, "Anna\tBerg"
  // would become "AnnaBerg".
  std::u32string kept;
  for (char32_t c : to_u32(joined))
    if (!is_control(c)) kept.push_back(c);
  // Counts code points, so the cut cannot split a UTF-8 sequence.
  if (kept.size() > kSpeakerNameChars) kept.resize(kSpeakerNameChars);
  return to_utf8(kept);
}

Result<void> save_speaker_names(const std::filesystem::path& folder, const recordings::SpeakerNames& names) {
  Json object = Json::object();
  for (const auto& [label, name] : names) object[label] = name;
  if (auto written = store::write_atomic(folder / recordings::kNamesFile, write_compact(object), true); !written)
    return fail(file_error_text(written.error(), kNotSaved));
  return {};
}

Result<void> rename_speaker(std::string_view id, std::string_view label, std::string_view name,
                            const std::function<void(std::string_view id)>& renamed) {
  const auto folder = PLAPPINO_TRY(store::recording_dir(id));
  const auto meta = recordings::read_meta(folder);
  if (!meta) return fail(kNotThere);
  // The label must match a line exactly, case included; an entry in names.json alone does not make
  // it known.
  if (std::ranges::none_of(meta->lines, [&](const recordings::Line& line) { return line.speaker == label; }))
    return fail(kNoSuchSpeaker);
  // Comes after the refusals above, since reading may move a damaged file aside.
  auto names = PLAPPINO_TRY(stored_names_to_change(folder));
  const std::string cleaned = clean_speaker_name(name);
  if (cleaned.empty())
    names.erase(std::string(label));
  else
    names.insert_or_assign(std::string(label), cleaned);
  // Returns on failure, so `renamed` hears only of names that were written.
  PLAPPINO_TRY(save_speaker_names(folder, names));
  renamed(id);
  return {};
}

std::optional<std::string> calendar_email(const store::StoreDescriptor& store) {
  const auto link = store::calendar_link(store);
  // Passed on as an address, an empty text would drop guests whose own address is empty.
  if (!link || link->email.empty()) return std::nullopt;
  return link->email;
}

SpeakerList speaker_list(const recordings::Meta& meta, const recordings::SpeakerNames& names,
                         const std::optional<std::string>& own_calendar_email) {
  const auto calendar = calendar_names(meta, own_calendar_email);
  SpeakerList list;
  for (const auto& line : meta.lines) {
    auto row = std::ranges::find(list.speakers, line.speaker, &SpeakerView::label);
    if (row == list.speakers.end()) {
      list.speakers.push_back({.label = line.speaker});
      // push_back may move the rows and invalidate iterators, so the new row is looked up again
      // from the end.
      row = std::prev(list.speakers.end());
    }
    row->seconds += std::max(line.end - line.start, 0.0);
  }
  // Without an own label every row counts: two labels then give 2, and the single guest is not
  // suggested.
  const auto other_labels = static_cast<std::size_t>(std::ranges::count_if(
      list.speakers, [&](const SpeakerView& row) { return !meta.me || row.label != *meta.me; }));

  for (auto& row : list.speakers) {
    row.name = recordings::speaker_name(row.label, meta.me, names);
    row.me = meta.me && *meta.me == row.label;
    row.named = names.contains(row.label);
    if (row.me || row.named) continue;
    auto suggestion = suggest(meta, row.label, calendar, other_labels);
    // Clears both fields together, so `from_calendar` cannot stay true without a name.
    if (suggestion.name && taken_by_a_name(*suggestion.name, names)) suggestion = {};
    row.suggestion = std::move(suggestion.name);
    row.from_calendar = suggestion.from_calendar;
  }
  // A name that is only suggested so far stays in this list.
  for (const auto& name : calendar)
    if (!taken_by_a_name(name, names)) list.attendees.push_back(name);
  return list;
}

Json speakers_json(const std::vector<SpeakerView>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) {
    Json item = Json::object();
    item["label"] = row.label;
    item["name"] = row.name;
    item["me"] = row.me;
    item["named"] = row.named;
    item["seconds"] = row.seconds;
    // The key is kept with null when there is no suggestion. Both branches are Json because the
    // conditional needs one common type.
    item["suggestion"] = row.suggestion ? Json(*row.suggestion) : Json(nullptr);
    item["fromCalendar"] = row.from_calendar;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace plappino::meetings
