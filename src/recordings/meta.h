#pragma once
// A recording's stored state, `meta.json` in its folder: what kind of
// recording it is, how far its processing has come, what it is sent with,
// what the server returned, the upload retry state and a meeting's event.
// Callers read the whole record, change it in memory and write it back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/meeting_event.h"

namespace plappino::recordings {

inline constexpr std::string_view kMetaFile = "meta.json";

enum class RecordingKind { dictation, meeting };
enum class RecordingState { recording, pending, done };

// The front application's context of a dictation, stored unchanged.
struct ContextFile {
  std::string field;
  std::optional<std::string> material;
  bool formulate = false;
  std::optional<std::string> tone;
  bool operator==(const ContextFile&) const = default;
};

// One line of a meeting's transcript; times in seconds from its start.
struct Line {
  std::string speaker;
  double start = 0.0;
  double end = 0.0;
  std::string text;
  bool operator==(const Line&) const = default;
};

// A name the server suggests for a speaker label.
struct NameHint {
  std::string speaker;
  std::string name;
  double confidence = 0.0;
  bool operator==(const NameHint&) const = default;
};

struct Section {
  std::string title{};
  std::vector<std::string> items{};
  bool operator==(const Section&) const = default;
};

// A meeting's minutes. `template_` is the template the server says it used,
// apart from the `template_` of `Meta` that the next request asks for.
struct Summary {
  std::string title{};
  std::string summary{};
  std::vector<std::string> decisions{};
  std::vector<std::string> todos{};
  std::vector<std::string> questions{};
  std::vector<NameHint> names{};
  std::string template_{};
  std::vector<Section> sections{};
  bool operator==(const Summary&) const = default;
};

// A meeting's calendar event (also the content of `event.json`).
using Attendee = store::Attendee;
using Event = store::Event;

// Members in the order they are written. Times are ms since 1970.
struct Meta {
  std::string id;
  std::optional<RecordingKind> kind;
  std::optional<RecordingState> state;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> ended_at;
  std::string language;
  bool smooth = false;
  std::vector<std::string> words;
  std::vector<std::string> domains;
  std::optional<ContextFile> context;
  // The Swiss server fixed for this recording; none for the main server.
  std::optional<std::string> node;
  std::optional<std::string> text;
  std::optional<std::string> original;
  std::uint32_t transcribed = 0;
  std::vector<Line> lines;
  // (speaker name the server gave in the last batch, label given to it)
  std::vector<std::pair<std::string, std::string>> last_speakers;
  std::uint32_t speakers = 0;
  std::optional<std::string> me;
  std::optional<Summary> summary;
  std::optional<std::string> template_;
  std::uint32_t attempts = 0;
  std::uint64_t next_try = 0;
  std::optional<std::string> error;
  bool failed = false;
  bool audio_deleted = false;
  std::optional<Event> event;
  // A finished dictation whose history entry the disk had no room for: the
  // time the entry is to have. Written only while owed, so the program and
  // older readers that skip unknown keys read every record alike.
  std::optional<std::uint64_t> history_owed_at;
  bool operator==(const Meta&) const = default;
};

// The exact text of `meta.json` for `meta`.
std::string serialize_meta(const Meta& meta);
// The record in `text`, or none when it is not a well-formed record.
std::optional<Meta> parse_meta(std::string_view text);

// Replaces `meta.json` in `folder` atomically (durable before it becomes
// visible). The failure text is the system's description of the failed step.
// The folder must exist.
Result<void> write_meta(const std::filesystem::path& folder, const Meta& meta);
// None when the file is missing, unreadable or not a well-formed record.
std::optional<Meta> read_meta(const std::filesystem::path& folder);

// Minutes from a complete JSON text (the server's answer); the failure text
// is the JSON reader's description and is never shown to the person.
Result<Summary> parse_summary(std::string_view bytes);

// A transcript line and minutes as `meta.json` writes them.
Json line_json(const Line& line);
Json summary_json(const Summary& summary);

// An event from a JSON value, or none (`title` and `attendees` required,
// each attendee with `name` and `email`).
std::optional<Event> event_from_json(const Json& value);
// The event as a JSON object in its member order (for `event.json`).
Json event_to_json(const Event& event);

}  // namespace plappino::recordings
