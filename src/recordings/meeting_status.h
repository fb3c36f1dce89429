#pragma once
// A meeting recording as the meetings tab lists it, and whether its
// minutes may go to the participants without the person's click.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "recordings/meta.h"

namespace plappino::recordings {

// The marker holding the capture error that ended a meeting.
inline constexpr std::string_view kStoppedMarker = "stopped";

struct MeetingEntry {
  std::string id;
  std::string title;
  std::uint64_t created_at = 0;
  double seconds = 0;
  std::string status;  // "running", "working", "waiting", "failed", "done"
  std::optional<std::string> error;
  bool audio_deleted = false;
  std::optional<std::string> stopped;
  bool operator==(const MeetingEntry&) const = default;
};

MeetingEntry meeting_status(const std::filesystem::path& folder, const Meta& meta);
// Members in the page's order.
Json meeting_entry_json(const MeetingEntry& entry);

// 72 hours after its end a meeting's minutes are no longer sent on their own.
inline constexpr std::uint64_t kAutoShareWindowMs = 259'200'000;

// A finished meeting with minutes and an event with attendees, ended less
// than 72 hours before `now_ms` (an end in the future counts as now).
bool auto_share_eligible(const Meta& meta, std::uint64_t now_ms);

}  // namespace plappino::recordings
