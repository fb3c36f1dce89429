#pragma once
// The updater's operations: ask the update sites for a newer release,
// download its package and prove its signature, and put a package in place.
// Each blocks for its network or file work and reports failures as text
// for the log.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "maintenance/package_file.h"
#include "maintenance/release.h"
#include "server/http_client.h"

namespace plappino::maintenance {

// Caps on what an update site may send, counted after decompression: a
// release document is a few lines; a package is far below its cap. A
// larger answer fails like a broken one.
inline constexpr std::size_t kMaxReleaseDocumentBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPackageBytes = std::size_t{256} << 20;

struct UpdaterConfig {
  // Asked in this order; the first valid release document counts.
  std::vector<std::string> address_templates = {};
  // Base64 of the minisign public-key file.
  std::string public_key = {};
  UpdateTarget target = {};
  // The limit of each request, the whole package download included.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
  // Where a package is downloaded to; the system's temporary folder when empty.
  std::filesystem::path download_folder = {};
  std::size_t max_package_bytes = kMaxPackageBytes;
};

struct DownloadedUpdate {
  Release release;
  PackageFile package;
};

// The newest release when it is newer than the running version; none when
// the running version is current.
Result<std::optional<Release>> check_for_update(const UpdaterConfig& config, const server::HttpClient& http);

// Downloads the package into a file (https only, or http on this computer;
// a 2xx answer only; at most `max_package_bytes`) and checks its signature, whose trusted comment must name
// the release's file ("file:<name>") and version ("version:<V>"), and the
// version must be newer than the running one.
Result<DownloadedUpdate> download_update(const UpdaterConfig& config, const server::HttpClient& http,
                                         const Release& release);

// The trusted comment names exactly this file and version.
bool comment_names(std::string_view trusted_comment, std::string_view file, std::string_view version);

}  // namespace plappino::maintenance
