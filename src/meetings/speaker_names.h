#pragma once
// Naming the speakers of a meeting: the renaming command's body, and the
// speaker list of the meeting view with its suggested names from the
// minutes and the calendar event.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "recordings/meta.h"
#include "recordings/speakers.h"
#include "store/record_store.h"

namespace plappino::meetings {

inline constexpr std::size_t kSpeakerNameChars = 40;

// White space runs become one blank and the ends go, control characters
// are dropped, then the first 40 characters.
std::string clean_speaker_name(std::string_view typed);

// names.json whole: compact, sorted by label, through a temporary sibling.
Result<void> save_speaker_names(const std::filesystem::path& folder, const recordings::SpeakerNames& names);

// Gives the label of meeting `id` the typed name (an empty one removes
// it), then calls `renamed` with the id (to have the meeting archived
// again). Fails with "Gibt es nicht.", "Diesen Sprecher gibt es nicht.",
// "Konnte nicht speichern." or, for a names.json that is there but cannot
// be read, "Die Namen der Sprecher lassen sich nicht lesen (<why>)."; the
// stored names stay as they were then. A names.json that is no names record
// is kept aside before the new one replaces it.
Result<void> rename_speaker(std::string_view id, std::string_view label, std::string_view name,
                            const std::function<void(std::string_view id)>& renamed);

// The connected calendar's address; none without a link or with an empty one.
std::optional<std::string> calendar_email(const store::StoreDescriptor& store);

// One row of the speaker list.
struct SpeakerView {
  std::string label = {};
  std::string name = {};  // the display name
  bool me = false;
  bool named = false;
  double seconds = 0;
  std::optional<std::string> suggestion = {};
  bool from_calendar = false;

  bool operator==(const SpeakerView&) const = default;
};

struct SpeakerList {
  std::vector<SpeakerView> speakers = {};
  // The event's names that no label carries yet, for typing a name.
  std::vector<std::string> attendees = {};

  bool operator==(const SpeakerList&) const = default;
};

// The rows in the order of each label's first line.
SpeakerList speaker_list(const recordings::Meta& meta, const recordings::SpeakerNames& names,
                         const std::optional<std::string>& own_calendar_email);

// The `speakers` member of the meeting view: label, name, me, named,
// seconds, suggestion, fromCalendar for each row.
Json speakers_json(const std::vector<SpeakerView>& rows);

}  // namespace plappino::meetings
