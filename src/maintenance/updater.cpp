/*
 * Finds a newer release by asking the update sites in turn, and fetches its package into a file
 * that is handed out only after its signature and signed comment match the release. Both requests
 * go through get(), which turns bad answers into failure texts that begin with the address. No
 * state is kept between calls: configuration and client come from the caller, and results go back
 * as values.
 */
#include "maintenance/updater.h"

#include <span>

#include "audio/fd.h"
#include "maintenance/minisign.h"
#include "maintenance/semantic_version.h"

namespace plappino::maintenance {
namespace {

// A version that cannot be parsed, on either side, counts as not newer, so it leads to no update.
// The comparison is by semantic version, where 1.10.0 is above 1.9.0 although it sorts lower as
// text.
bool newer_than_running(const UpdaterConfig& config, std::string_view version) {
  auto candidate = parse_semantic_version(version);
  auto running = parse_semantic_version(config.target.current_version);
  return candidate && running && *candidate > *running;
}

// The body of a 2xx answer, in memory or written to `file`.
Result<std::string> get(const UpdaterConfig& config, const server::HttpClient& http, const std::string& url,
                        std::size_t max_bytes, std::optional<int> file = std::nullopt) {
  server::HttpRequest request;
  request.url = url;
  request.timeout = config.timeout;
  request.max_body_bytes = max_bytes;
  // The sink can only answer yes or no, so the reason of a failed write is kept here.
  std::optional<std::string> write_failure;
  if (file)
    request.body_sink = [fd = *file, &write_failure](std::string_view piece) {
      auto written = audio::write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
      if (!written) write_failure = written.error();
      return written.has_value();
    };
  auto answer = http.send(request);
  // Tested before the answer: a refused piece can make the request fail as well, and the write
  // error is the real cause.
  if (write_failure) return fail(url + ": " + *write_failure);
  if (!answer) return fail(url + ": " + answer.error().text);
  if (answer->status < 200 || answer->status > 299)
    return fail(url + ": answer with status " + std::to_string(answer->status));
  // Too large a body is a flag on an answer that otherwise looks successful, so without this test
  // it would pass as complete.
  if (answer->body_too_large) return fail(url + ": answer larger than " + std::to_string(max_bytes) + " bytes");
  return std::move(answer->body);
}

std::filesystem::path download_folder(const UpdaterConfig& config) {
  if (!config.download_folder.empty()) return config.download_folder;
  // The overload with an error code does not throw; on failure /tmp is used.
  std::error_code ec;
  const auto temporary = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temporary;
}

}  // namespace

// Splits the comment at blanks and tabs and compares whole tokens. For a.tgz and 1.2.0,
// "file:a.tgz version:1.2.0" passes, while "file:a.tgz" alone or with a second "file:b.tgz" fails.
// A file name containing a blank cannot match.
bool comment_names(std::string_view trusted_comment, std::string_view file, std::string_view version) {
  bool file_named = false, version_named = false;
  std::size_t start = 0;
  while (start < trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    std::string_view token = trusted_comment.substr(start, end - start);
    // Every naming must agree; one that names another file or version refuses.
    if (token.starts_with("file:")) {
      if (token.substr(5) != file) return false;
      file_named = true;
    }
    if (token.starts_with("version:")) {
      if (token.substr(8) != version) return false;
      version_named = true;
    }
    // Two separators in a row give an empty token, which has neither prefix and is passed over.
    start = end + 1;
  }
  return file_named && version_named;
}

Result<std::optional<Release>> check_for_update(const UpdaterConfig& config, const server::HttpClient& http) {
  // Returned as it stands when the list of addresses is empty; otherwise the last site's failure
  // replaces it.
  std::string last_failure = "no update address";
  for (const auto& address_template : config.address_templates) {
    const std::string url = fill_update_address(address_template, config.target);
    auto body = get(config, http, url, kMaxReleaseDocumentBytes);
    if (!body) {
      last_failure = body.error();
      continue;
    }
    auto release = read_release(*body);
    // An unreadable version has to be caught here, or newer_than_running would make a broken
    // document look like "up to date" and the next site would not be asked.
    if (!release || !parse_semantic_version(release->version)) {
      last_failure = url + ": no valid release document";
      continue;
    }
    // A valid document ends the search even without news: if the first site fails and the second
    // names the running version, the third is not asked.
    if (!newer_than_running(config, release->version)) return std::optional<Release>();
    return std::optional(std::move(*release));
  }
  return fail(last_failure);
}

Result<DownloadedUpdate> download_update(const UpdaterConfig& config, const server::HttpClient& http,
                                         const Release& release) {
  // Both refusals come before the file is created and before any request goes out.
  if (!allowed_package_address(release.url)) return fail("package address refused: " + release.url);
  if (!newer_than_running(config, release.version)) return fail("release " + release.version + " is not newer");
  PackageFile package = PLAPPINO_TRY(PackageFile::create(download_folder(config)));
  (void)PLAPPINO_TRY(get(config, http, release.url, config.max_package_bytes, package.fd()));
  const MinisignKey key = PLAPPINO_TRY(read_minisign_key(config.public_key));
  auto comment = verify_minisign_file(key, release.signature, package.fd());
  if (!comment) return fail("package signature: " + comment.error());
  // The signature alone only shows that the package was signed with this key, which holds for an
  // older package too. The signed comment ties it to this file name and version.
  if (!comment_names(*comment, package_file_name(release.url), release.version))
    return fail("the signed comment does not name " + package_file_name(release.url) + " " + release.version);
  return DownloadedUpdate{release, std::move(package)};
}

}  // namespace plappino::maintenance
