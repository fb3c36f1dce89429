#include "recordings/record_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/clock.h"
#include "recordings/recordings_store.h"

namespace plappino::recordings {
namespace {

// The application's recordings and the file dictation's; more only in tests.
constexpr std::size_t kDirsKept = 4;

// How far back a file's change time must lie before its record is kept.
// Far more than any file system's clock tick.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::int64_t ns_of(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::int64_t now_ns() { return clock().wall_ms() * 1'000'000; }

// Closes the descriptor at the end of the scope.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::vector<SharedRecording> RecordCache::list(const std::filesystem::path& dir) {
  // Taken out while the listing runs; a second listing of the same
  // directory at the same time reads for itself.
  Folders known;
  {
    std::lock_guard lock(m_);
    auto it = std::ranges::find(dirs_, dir, &std::pair<std::filesystem::path, Folders>::first);
    if (it != dirs_.end()) known = std::move(it->second);
  }

  std::vector<SharedRecording> recordings;
  Folders seen;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto& folder = it->path();
    if (is_discarded(folder)) continue;
    if (auto meta = read(folder, known, seen)) recordings.push_back({folder, std::move(meta)});
  }
  std::ranges::stable_sort(recordings, std::greater{}, [](const SharedRecording& r) { return r.meta->created_at; });

  // What this listing saw replaces what the last one saw, so removed
  // folders leave the cache.
  std::lock_guard lock(m_);
  std::erase_if(dirs_, [&dir](const auto& entry) { return entry.first == dir; });
  if (dirs_.size() == kDirsKept) dirs_.erase(dirs_.begin());
  dirs_.emplace_back(dir, std::move(seen));
  return recordings;
}

std::shared_ptr<const Meta> RecordCache::read(const std::filesystem::path& folder, const Folders& known,
                                              Folders& seen) {
  const auto file = folder / kMetaFile;
  const auto name = folder.filename().string();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return nullptr;
  auto identity_of = [](const struct stat& s) {
    return FileIdentity{s.st_dev, s.st_ino, s.st_size, ns_of(s.st_mtim), ns_of(s.st_ctim)};
  };
  if (auto hit = known.find(name); hit != known.end() && hit->second.identity == identity_of(info)) {
    seen.emplace(name, hit->second);
    return hit->second.meta;
  }

  // The identity kept is the one of the file whose bytes were read.
  OpenFile opened{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (opened.fd < 0 || ::fstat(opened.fd, &info) != 0) return nullptr;
  std::string text;
  text.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  std::size_t length = 0;
  while (true) {
    if (length == text.size()) text.resize(text.size() + 4096);
    const auto got = ::read(opened.fd, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return nullptr;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  text.resize(length);

  ++records_read_;
  std::shared_ptr<const Meta> meta;
  if (auto parsed = parse_meta(text)) meta = std::make_shared<const Meta>(std::move(*parsed));
  if (now_ns() - ns_of(info.st_ctim) >= kSettledNs) seen.emplace(name, Entry{identity_of(info), meta});
  return meta;
}

std::vector<SharedRecording> list_recordings_shared(const std::filesystem::path& dir) {
  // Never destroyed: a listing may still run on another thread at exit.
  static auto* const cache = new RecordCache;
  return cache->list(dir);
}

}  // namespace plappino::recordings
