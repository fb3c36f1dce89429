#include "app/recovery.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/segment_index.h"
#include "audio/segment_repair.h"
#include "audio/segment_writer.h"
#include "base/guarded.h"
#include "recordings/awaiting_recovery.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "store/recording_claims.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;

// Another task holds a recording only for a short step (a removal, a
// record write); recovery waits for it rather than leave a crashed
// recording unresumed for the whole run.
constexpr int kClaimTries = 25;
constexpr std::chrono::milliseconds kClaimPause{200};

bool claim_when_free(store::RecordingClaims& claims, const std::string& id) {
  for (int tries = 1;; ++tries) {
    if (claims.claim(id)) return true;
    if (tries == kClaimTries) return false;
    std::this_thread::sleep_for(kClaimPause);
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool process_is_alive(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A crash can tear the last line of the index; the next line must not be
// glued to it.
void end_index_with_line_feed(const fs::path& folder) {
  const auto path = folder / audio::kSegmentIndexFile;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return;
  in.seekg(-1, std::ios::end);
  char last = 0;
  in.get(last);
  if (!in || last == '\n') return;
  in.close();
  std::ofstream(path, std::ios::binary | std::ios::app) << '\n';
}

// A listed WAV segment goes once its m4a is there, or is converted now.
void settle_listed_segment(const fs::path& folder, const fs::path& file, std::uint32_t index) {
  std::error_code ec;
  if (fs::exists(audio::segment_path(folder, index, ".m4a"), ec)) {
    fs::remove(file, ec);
  } else {
    (void)audio::convert_segment_to_aac(folder, index);
  }
}

void recover_files(const fs::path& folder) {
  remove_interrupted_writes(folder);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::ranges::sort(names);

  std::set<std::uint32_t> listed;
  for (const auto& entry : audio::read_segments(folder)) listed.insert(entry.index);
  end_index_with_line_feed(folder);

  for (const auto& name : names) {
    if (name.ends_with(".m4a.tmp") || name.ends_with(".decoded.wav")) fs::remove(folder / name, ec);
  }
  for (const auto& name : names) {
    if (!name.ends_with(".wav") || name.ends_with(".part.wav") || name.ends_with(".decoded.wav")) continue;
    const auto index = audio::segment_file_index(name);
    if (index && listed.contains(*index)) settle_listed_segment(folder, folder / name, *index);
  }
  // Open parts closed, unlisted segments listed (converted at a later pass).
  // What fails here (a full disk) stays for the queue, which settles the
  // files again before it sends and waits while that fails.
  (void)audio::settle_segment_files(folder);
}

}  // namespace

bool is_atomic_write_temporary(std::string_view name, int* pid) {
  const auto tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos || tmp == 0) return false;
  const std::string_view rest = name.substr(tmp + 4);
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pid_text = rest.substr(0, dash);
  if (!all_digits(pid_text) || !all_digits(rest.substr(dash + 1))) return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), value);
  if (ec != std::errc() || end != pid_text.data() + pid_text.size()) return false;
  if (pid) *pid = value;
  return true;
}

void remove_interrupted_writes(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    int pid = 0;
    if (!is_atomic_write_temporary(it->path().filename().string(), &pid)) continue;
    // A command-line mode may be writing in the same folder right now.
    if (pid == ::getpid() || process_is_alive(pid)) continue;
    std::error_code type_error;
    if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::set<std::string> list_left_folders(const fs::path& recordings) {
  std::error_code ec;
  fs::create_directories(recordings, ec);
  std::set<std::string> names;
  for (fs::directory_iterator it(recordings, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

RecoveryPass recover_recordings(const fs::path& recordings, const std::set<std::string>& left,
                                store::RecordingClaims& claims, std::uint64_t now_ms) {
  const auto was_left = [&left](const fs::path& folder) { return left.contains(folder.filename().string()); };

  // Only real folders directly in `recordings`: a symbolic link is never
  // followed to remove what it points at.
  std::error_code ec;
  for (fs::directory_iterator it(recordings, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (!was_left(it->path()) || !it->is_directory(type_error) || it->is_symlink(type_error)) continue;
    if (!recordings::is_discarded(it->path())) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }

  RecoveryPass pass;
  std::set<std::string> not_recordings = left;
  for (const auto& listed : recordings::list_recordings(recordings)) {
    if (!was_left(listed.folder)) continue;
    const std::string id = listed.folder.filename().string();
    not_recordings.erase(id);
    if (!claim_when_free(claims, id)) {
      pass.skipped.insert(id);
      continue;
    }
    // One recording that makes recovery die keeps it from none of the others.
    const bool whole = run_guarded("recovery", [&] {
      recover_files(listed.folder);
      // Read again under the claim: a step that held it may have changed it.
      auto meta = listed.meta.state == recordings::RecordingState::recording ? recordings::read_meta(listed.folder)
                                                                             : std::nullopt;
      if (meta && meta->state == recordings::RecordingState::recording) {
        meta->state = recordings::RecordingState::pending;
        meta->ended_at = now_ms;
        meta->next_try = 0;
        (void)recordings::write_meta(listed.folder, *meta);
        ++pass.resumed;
      }
    });
    if (whole) recordings::recovery_done(id);
    claims.release(id);
  }
  for (const auto& name : not_recordings) recordings::recovery_done(name);
  return pass;
}

}  // namespace plappino::app
