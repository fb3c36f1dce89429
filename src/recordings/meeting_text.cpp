/*
 * Turns the speaker-labelled segments of successive batches into meeting lines, and those lines
 * into plain text or a Markdown document. Where two batches overlap, speech times link the
 * server's labels to the labels already in use, so a person keeps one label across batches. Stored
 * lines keep these labels; names are put in only when text is produced. Labelling therefore
 * changes the metadata, while the text functions leave it as it is.
 */
#include "recordings/meeting_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/unicode.h"
#include "recordings/recordings_store.h"

namespace plappino::recordings {

namespace {

// A segment that ends this little after the overlap repeats the previous
// batch's audio.
constexpr double kOverlapTolerance = 0.05;

using SpeakerMap = std::vector<std::pair<std::string, std::string>>;

// The pointer leads into the map and is valid only until the next insertion; callers copy the
// label or merely test for null.
const std::string* mapped(const SpeakerMap& map, std::string_view server_label) {
  for (const auto& [from, to] : map)
    if (from == server_label) return &to;
  return nullptr;
}

bool is_target(const SpeakerMap& map, std::string_view label) {
  return std::any_of(map.begin(), map.end(), [&](const auto& pair) { return pair.second == label; });
}

// Which earlier label each server label of the overlap stands for, by the
// time their speech overlaps; one-to-one, largest overlaps first.
SpeakerMap match_overlap(const Meta& meta, std::span<const server::Seg> segments, double offset,
                         double overlap_seconds) {
  struct Tally {
    std::string server_label;
    std::string line_label;
    double amount = 0;
  };
  std::vector<Tally> tallies;
  for (const auto& seg : segments) {
    // Segment times count from the start of the batch, line times from the start of the meeting;
    // the offset converts between them.
    if (!(seg.start < overlap_seconds)) continue;
    const double window_start = seg.start + offset;
    // Only the part inside the overlap counts. With offset 100 and overlap 10, a segment from 8 to
    // 12 becomes 108 to 110 and shares 1 s with a line from 107 to 109.
    const double window_end = std::min(seg.end, overlap_seconds) + offset;
    for (const auto& line : meta.lines) {
      if (!(line.end > window_start && line.start < window_end)) continue;
      const double amount = std::min(line.end, window_end) - std::max(line.start, window_start);
      auto it = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) {
        return t.server_label == seg.speaker && t.line_label == line.speaker;
      });
      if (it == tallies.end()) it = tallies.insert(tallies.end(), {seg.speaker, line.speaker, 0.0});
      it->amount += amount;
    }
  }
  // The strong order stays valid for the sort even if an amount is NaN, and stability lets equal
  // amounts keep the order in which the pairs were first met.
  std::stable_sort(tallies.begin(), tallies.end(), [](const Tally& a, const Tally& b) {
    return std::strong_order(a.amount, b.amount) > 0;
  });
  SpeakerMap map;
  for (const auto& t : tallies) {
    // With A-X 5, B-X 4, A-Y 3 and B-Y 1, A takes X first; the next two pairs are skipped because
    // X or A is taken, and B gets Y.
    if (mapped(map, t.server_label) || is_target(map, t.line_label)) continue;
    map.emplace_back(t.server_label, t.line_label);
  }
  return map;
}

// "m:ss" below an hour, "h:mm:ss" from then on; negative and NaN as 0.
std::string block_time(double start) {
  std::uint64_t secs = 0;
  if (start > 0) {
    // Converting a double beyond the integer's range is undefined, so such values are capped
    // first.
    secs = start >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                           : static_cast<std::uint64_t>(start);
  }
  // Pads to two digits: 3725 s gives "1:02:05", 65 s gives "1:05".
  auto two = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (secs < 3600) return std::to_string(secs / 60) + ":" + two(secs % 60);
  return std::to_string(secs / 3600) + ":" + two(secs / 60 % 60) + ":" + two(secs % 60);
}

std::vector<std::string> named_all(const std::vector<std::string>& texts, const SpeakerNames& names,
                                   const std::optional<std::string>& me) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) out.push_back(apply_speaker_names(text, names, me));
  return out;
}

void append_section(std::string& doc, const std::string& title, const std::vector<std::string>& items) {
  if (items.empty()) return;
  doc += "## " + title + "\n\n";
  for (const auto& item : items) doc += "- " + item + "\n";
  doc += "\n";
}

}  // namespace

// The new lines are returned, not added to the metadata, whose existing lines serve for matching.
// The speaker count and the last speaker map are updated, so a second call with the same batch can
// hand out further numbers.
std::vector<Line> assign_speakers(Meta& meta, std::span<const server::Seg> segments, double offset,
                                  double overlap_seconds) {
  SpeakerMap map;
  // Without an overlap or earlier lines the map starts empty, and each speaker in the batch gets a
  // new number.
  if (overlap_seconds > 0 && !meta.lines.empty()) map = match_overlap(meta, segments, offset, overlap_seconds);

  std::vector<Line> lines;
  for (const auto& seg : segments) {
    // With an overlap of 10 s a segment ending at 10.04 is dropped as a repeat, while one ending
    // at 10.3 is kept whole, even if it began inside the overlap.
    if (overlap_seconds > 0 && seg.end <= overlap_seconds + kOverlapTolerance) continue;
    std::string label;
    if (const auto* known = mapped(map, seg.speaker)) {
      label = *known;
    } else {
      // Numbering goes on from the count kept in the metadata, so labels do not repeat between
      // batches. This happens before the text is checked, so a speaker with only blank text still
      // uses up a number.
      meta.speakers += 1;
      label = "Sprecher " + std::to_string(meta.speakers);
      map.emplace_back(seg.speaker, label);
    }
    std::string text = trim_unicode(seg.text);
    if (text.empty()) continue;
    lines.push_back({std::move(label), seg.start + offset, seg.end + offset, std::move(text)});
  }
  meta.last_speakers = std::move(map);
  return lines;
}

std::string transcript_text(const Meta& meta) {
  std::string out;
  std::optional<std::string> previous;
  for (const auto& line : meta.lines) {
    std::string name = speaker_name(line.speaker, meta.me, {});
    // Names are compared after resolving, so consecutive lines of different labels that resolve to
    // one name join in one paragraph.
    if (previous && *previous == name) {
      out += " " + line.text;
      continue;
    }
    if (!out.empty()) out += "\n\n";
    out += name + ": " + line.text;
    previous = std::move(name);
  }
  return out;
}

std::optional<Summary> rename_speakers_in_summary(const Meta& meta, const SpeakerNames& names) {
  if (!meta.summary) return std::nullopt;
  // Works on a copy, so the stored summary keeps its labels and can be renamed again with other
  // names. Section titles are left as they are; only their items are changed.
  Summary s = *meta.summary;
  s.title = apply_speaker_names(s.title, names, meta.me);
  s.summary = apply_speaker_names(s.summary, names, meta.me);
  s.decisions = named_all(s.decisions, names, meta.me);
  s.todos = named_all(s.todos, names, meta.me);
  s.questions = named_all(s.questions, names, meta.me);
  for (auto& section : s.sections) section.items = named_all(section.items, names, meta.me);
  return s;
}

std::string minutes_markdown(const Meta& meta, const SpeakerNames& names, const std::string& date) {
  const auto minutes = rename_speakers_in_summary(meta, names);
  // The view points into the renamed minutes, which must stay alive until the heading is built.
  const std::optional<std::string_view> first_title =
      minutes ? std::optional<std::string_view>(minutes->title) : std::nullopt;
  std::string doc = "# " + meeting_title(meta, first_title) + "\n\n" + date + "\n\n";
  if (minutes) {
    if (!minutes->summary.empty()) doc += "## Zusammenfassung\n\n" + minutes->summary + "\n\n";
    // Sections replace the three fixed lists entirely; decisions, to-dos and questions are printed
    // only when there are no sections.
    if (!minutes->sections.empty()) {
      for (const auto& section : minutes->sections) append_section(doc, section.title, section.items);
    } else {
      append_section(doc, "Entscheidungen", minutes->decisions);
      append_section(doc, "To-dos", minutes->todos);
      append_section(doc, "Offene Fragen", minutes->questions);
    }
  }
  doc += "## Transkript";
  std::optional<std::string> previous;
  for (const auto& line : meta.lines) {
    std::string name = speaker_name(line.speaker, meta.me, names);
    if (previous && *previous == name) {
      doc += " " + line.text;
      continue;
    }
    // The two spaces before the line break force a new line in Markdown. The time shown is that of
    // the block's first line; later lines by the same name are joined without one.
    doc += "\n\n**" + name + "** (" + block_time(line.start) + ")  \n" + line.text;
    previous = std::move(name);
  }
  doc += "\n";
  return doc;
}

}  // namespace plappino::recordings
