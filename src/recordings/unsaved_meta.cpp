#include "recordings/unsaved_meta.h"

#include <map>
#include <mutex>
#include <string>

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;

struct Unsaved {
  std::mutex mutex;
  std::map<std::string, Meta> by_folder;
};

Unsaved& unsaved() {
  static Unsaved& u = *new Unsaved;
  return u;
}

}  // namespace

std::optional<Meta> unsaved_meta(const fs::path& folder) {
  Unsaved& u = unsaved();
  std::scoped_lock lock(u.mutex);
  const auto it = u.by_folder.find(folder.string());
  if (it == u.by_folder.end()) return std::nullopt;
  return it->second;
}

std::optional<Meta> current_meta(const fs::path& folder) {
  if (auto kept = unsaved_meta(folder)) return kept;
  return read_meta(folder);
}

Result<void> save_meta(const fs::path& folder, const Meta& meta) {
  auto written = write_meta(folder, meta);
  Unsaved& u = unsaved();
  std::scoped_lock lock(u.mutex);
  const auto it = u.by_folder.find(folder.string());
  if (!written) {
    if (it == u.by_folder.end()) u.by_folder.emplace(folder.string(), meta);
    else it->second = meta;
  } else if (it != u.by_folder.end()) {
    u.by_folder.erase(it);
  }
  return written;
}

bool write_unsaved_meta(const fs::path& folder) {
  const auto kept = unsaved_meta(folder);
  return kept && save_meta(folder, *kept);
}

}  // namespace plappino::recordings
