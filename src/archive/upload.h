#pragma once
// The upload of finished recordings to the team archive: one pass over the
// candidates, oldest first, each encrypted with the team key and put on the
// server under its recording id; the Slack notice of a meeting new in the
// archive; the bookkeeping in the membership record.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/membership.h"
#include "recordings/recordings_store.h"
#include "server/api_client.h"
#include "store/record_store.h"

namespace plappino::archive {

inline constexpr std::chrono::seconds kSlackTimeLimit{20};

struct SlackMessage {
  std::string url;
  std::string body;  // JSON {"text": ...}
  std::chrono::milliseconds limit;
};
// Posts and forgets: the outcome never matters to the upload.
using SlackPoster = std::function<void(const SlackMessage&)>;
// A client made for this one post, no authorisation, the message's time limit.
void post_to_slack(const SlackMessage& message);

// Where the pass notes what it skipped (never a key or a token).
using ArchiveLog = std::function<void(std::string_view line)>;
void log_to_stderr(std::string_view line);

// What a pass talks to. The application passes its own client, installation
// store and `archive_store`; the command line its own three.
struct UploadTarget {
  const server::ApiClient* client = nullptr;
  const store::StoreDescriptor* install_store = nullptr;
  ArchiveStore archive;
  SlackPoster slack = post_to_slack;
  ArchiveLog log = log_to_stderr;
};

struct PassResult {
  // Items whose bookkeeping was saved.
  std::size_t uploaded = 0;
  // First uploads the server refused, and recordings whose id cannot stand
  // in a request path; they stay candidates.
  std::size_t skipped = 0;
  // Why the pass stopped early (a server failure as a command shows it).
  std::optional<std::string> failure;
};

// One pass over `listed` (a recordings folder's listing): reads the record and
// the team key, and uploads every candidate in ascending `createdAt`. Without
// a record or key nothing happens; a record gone or of another team after an
// upload ends the pass quietly.
PassResult upload_pass(const UploadTarget& target, const std::vector<recordings::Recording>& listed);

// The worker's archive step over `recordings_dir`: false when the pass
// stopped on a failure or held an item back, so the worker looks again only
// after its longer pause. Without a record or key it is complete.
bool archive_upload_step(const UploadTarget& target, const std::filesystem::path& recordings_dir);

}  // namespace plappino::archive
