/*
 * Works on recordings as plain folders: a folder's name is the recording's id and small files in
 * it carry its state. A new folder is claimed by creating it, and a recording is discarded by
 * adding a marker that later listings check. Listing goes through the process-wide record cache
 * and copies the records for the caller. Apart from creating a folder, the operations here report
 * no errors.
 */
#include "recordings/recordings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "recordings/record_cache.h"
#include "store/record_store.h"

namespace plappino::recordings {
namespace {

// A clock set before 1970 gives a negative count, whose remainder would be negative too; 0 is
// returned instead.
std::uint32_t wall_sub_second_ns() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch) % std::chrono::seconds(1);
  return static_cast<std::uint32_t>(ns.count());
}

// Fresh ids for one millisecond differ in their nanoseconds; a few tries
// are plenty, the limit only guards against a folder that always exists.
constexpr int kMaxIdTries = 64;

// The bare name "seg-" counts as a segment, "seg" does not.
bool is_audio_file(std::string_view name) {
  return (name.size() > 3 && name.starts_with("seg-")) || name == "levels.bin" || name == "segments.txt";
}

}  // namespace

// The buffer holds exactly eight digits and the terminator. For example, ffffffff XOR 0f0f0f0f
// gives "f0f0f0f0".
std::string recording_id(std::uint64_t created_ms, std::uint32_t sub_second_ns, std::uint32_t process_id) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", sub_second_ns ^ process_id);
  return std::to_string(created_ms) + "-" + hex;
}

std::string new_recording_id(std::uint64_t created_ms) {
  return recording_id(created_ms, wall_sub_second_ns(), static_cast<std::uint32_t>(::getpid()));
}

// `mkdir` both tests and claims the name in one step, so two processes cannot get the same folder.
// A separate check for existence beforehand would leave a gap between them.
Result<NewRecording> create_recording_folder(const std::filesystem::path& dir, std::uint64_t created_ms,
                                            const std::function<std::string(std::uint64_t)>& make_id) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  for (int attempt = 0; attempt < kMaxIdTries; ++attempt) {
    std::string id = make_id(created_ms);
    auto folder = dir / id;
    if (::mkdir(folder.c_str(), 0777) == 0) return NewRecording{std::move(id), std::move(folder)};
    // Only a taken name is worth another id; a missing permission or a full disk would fail the
    // same way each time.
    if (errno != EEXIST) return fail(std::system_category().message(errno));
  }
  return fail(std::system_category().message(EEXIST));
}

// The folder path is moved out of the listing, but the record is copied because the cache may
// still share it.
std::vector<Recording> list_recordings(const std::filesystem::path& dir) {
  std::vector<Recording> recordings;
  for (auto& listed : list_recordings_shared(dir)) recordings.push_back({std::move(listed.folder), *listed.meta});
  return recordings;
}

// An error while checking counts as not discarded.
bool is_discarded(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::exists(folder / kDiscardedMarker, ec);
}

// Append mode creates the marker if it is missing and leaves an existing one as it is, so marking
// twice is harmless.
void mark_discarded(const std::filesystem::path& folder) {
  std::ofstream(folder / kDiscardedMarker, std::ios::app);
}

// An event already in the record wins over the file, and other kinds of recording never touch the
// disk here.
void read_event(const std::filesystem::path& folder, Meta& meta) {
  if (meta.event || meta.kind != RecordingKind::meeting) return;
  auto json = store::read_json_file(folder / kEventFile);
  if (json) meta.event = event_from_json(*json);
}

void delete_audio(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!is_audio_file(it->path().filename().string())) continue;
    // Kept apart from `ec`, which controls the loop: one file that cannot be removed must not stop
    // the removal of the rest.
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

// A blank choice falls through to the event's title, and a blank title to the fixed word.
std::string meeting_title(const Meta& meta, std::optional<std::string_view> first_choice) {
  if (first_choice) {
    if (auto title = trim_unicode(*first_choice); !title.empty()) return title;
  }
  if (meta.event) {
    if (auto title = trim_unicode(meta.event->title); !title.empty()) return title;
  }
  return "Meeting";
}

}  // namespace plappino::recordings
