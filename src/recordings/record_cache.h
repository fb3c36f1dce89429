#pragma once
// The recordings listing without reading every `meta.json` again: each
// parsed record is kept under the identity of the file it came from
// (device, inode, size, modification and change times in nanoseconds) and
// read again only when that identity changes. Every write of a record
// replaces the file by a rename, which gives it a new inode and new times.
// A record is kept only once its file's change time lies a while back, so a
// second write within the same tick of the file system's clock, which
// might give a recycled inode the same times, can never hide behind it.
// Unreadable records are remembered as unreadable the same way.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "recordings/meta.h"

namespace plappino::recordings {

// One listed recording whose record is shared with the cache; the record
// never changes once listed.
struct SharedRecording {
  std::filesystem::path folder;
  std::shared_ptr<const Meta> meta;
};

class RecordCache {
 public:
  // Every readable, not discarded recording of `dir`, newest first, in the
  // order and with the rules of `list_recordings`.
  std::vector<SharedRecording> list(const std::filesystem::path& dir);

  // How many `meta.json` files were read and parsed so far.
  std::size_t records_read() const { return records_read_.load(); }

 private:
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const Meta> meta;  // none: the record is unreadable
  };
  using Folders = std::unordered_map<std::string, Entry>;  // by folder name

  std::shared_ptr<const Meta> read(const std::filesystem::path& folder, const Folders& known, Folders& seen);

  std::atomic<std::size_t> records_read_{0};
  std::mutex m_;
  // The directories listed most recently, the latest last; a few at most.
  std::vector<std::pair<std::filesystem::path, Folders>> dirs_;
};

// `list_recordings` without copying the records, through the process's
// cache. Callers that read a few members of many records (the main
// window's list of waiting dictations) take this one.
std::vector<SharedRecording> list_recordings_shared(const std::filesystem::path& dir);

}  // namespace plappino::recordings
