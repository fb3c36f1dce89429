#pragma once
// What an earlier run left behind: recordings it discarded but could not
// remove, recordings it was still recording when it ended (their open
// parts closed, their segments listed or converted, queued again), and the
// temporaries of atomic writes it did not finish.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "store/recording_claims.h"

namespace plappino::app {

// Whether `name` is the temporary sibling of an atomic record write
// ("<stem>.tmp<pid>-<counter>"), and the process id in it.
bool is_atomic_write_temporary(std::string_view name, int* pid = nullptr);

// Removes the atomic-write temporaries directly in `folder` that no live
// process is writing. They can hold private text and are never read.
// Failures are ignored.
void remove_interrupted_writes(const std::filesystem::path& folder);

// The names of the folders in `recordings` (created when missing) at this
// moment. Taken before anything of this run can record, it is all that
// recovery touches: a recording of this run is never taken for one that a
// crash left behind, however long recovery takes.
std::set<std::string> list_left_folders(const std::filesystem::path& recordings);

struct RecoveryPass {
  // Recordings queued again.
  std::size_t resumed = 0;
  // Recordings whose claim another task held for longer than recovery
  // waits (5 s): a later pass takes them.
  std::set<std::string> skipped;
};

// Recovers the folders named in `left`; `now_ms` is the end time given to
// interrupted recordings. Each recording is claimed in `claims` while it
// is worked on, so that no other task touches it meanwhile. Every name of
// `left` is done with (recordings/awaiting_recovery.h) but the skipped
// ones and a recording whose recovery died, which is reported and left
// for the next start. Every failure is ignored.
RecoveryPass recover_recordings(const std::filesystem::path& recordings, const std::set<std::string>& left,
                                store::RecordingClaims& claims, std::uint64_t now_ms);

}  // namespace plappino::app
