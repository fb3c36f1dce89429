/*
 * Builds the JSON for one meeting from its record and its speaker names, both read from the folder
 * at each call. Names are put in only on the way out: minutes and lines are changed as copies, so
 * the stored labels stay and a later rename applies to the whole meeting.
 */
#include "app/meeting_detail.h"

#include <nlohmann/json.hpp>

#include "app/meeting_sharing.h"
#include "meetings/speaker_names.h"
#include "recordings/meeting_status.h"
#include "recordings/meeting_text.h"
#include "recordings/meta.h"
#include "recordings/speakers.h"
#include "store/civil_date.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

// The minutes as shown: every text with the speakers' display names.
recordings::Summary named_minutes(recordings::Summary minutes, const recordings::SpeakerNames& names,
                                  const std::optional<std::string>& me) {
  // Labels can stand inside running text, so the titles, lists and section items are all passed
  // through the replacement, not just a speaker field.
  auto name = [&](std::string& text) { text = recordings::apply_speaker_names(text, names, me); };
  name(minutes.title);
  name(minutes.summary);
  for (auto* list : {&minutes.decisions, &minutes.todos, &minutes.questions})
    for (auto& item : *list) name(item);
  for (auto& section : minutes.sections)
    for (auto& item : section.items) name(item);
  return minutes;
}

Json shown_lines(const recordings::Meta& meta, const recordings::SpeakerNames& names) {
  Json lines = Json::array();
  // Copied on purpose: the label is replaced in the copy while the record keeps its own.
  for (recordings::Line line : meta.lines) {
    line.speaker = recordings::speaker_name(line.speaker, meta.me, names);
    lines.push_back(recordings::line_json(line));
  }
  return lines;
}

}  // namespace

Result<Json> get_meeting(const AppHandle& app, std::string_view id) {
  const auto folder = PLAPPINO_TRY(store::recording_dir(id));
  const auto meta = recordings::read_meta(folder);
  if (!meta) return fail("Gibt es nicht.");
  // Shown only: names that cannot be read leave the labels in view, and a
  // rename, which reads the file itself, says why.
  const auto names = recordings::read_speaker_names(folder).value_or(recordings::SpeakerNames{});
  const auto speakers = meetings::speaker_list(*meta, names, meetings::calendar_email(app.core->store));

  // The members come out in the order they are set here, and the test compares that order.
  Json detail = Json::object();
  detail["view"] = recordings::meeting_entry_json(recordings::meeting_status(folder, *meta));
  detail["share"] = meeting_share_status(app, *meta, folder);
  // Null when the record holds no minutes, so the member is present either way.
  detail["summary"] =
      meta->summary ? recordings::summary_json(named_minutes(*meta->summary, names, meta->me)) : Json(nullptr);
  detail["lines"] = shown_lines(*meta, names);
  detail["speakers"] = meetings::speakers_json(speakers.speakers);
  // Gets the record with its labels and the names beside it, not the copy already renamed above.
  detail["markdown"] = recordings::minutes_markdown(*meta, names, store::format_date(meta->created_at));
  detail["attendees"] = speakers.attendees;
  return detail;
}

}  // namespace plappino::app
