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
  if (written) u.by_folder.erase(folder.string());
  else u.by_folder.insert_or_assign(folder.string(), meta);
  return written;
}

bool write_unsaved_meta(const fs::path& folder) {
  const auto kept = unsaved_meta(folder);
  return kept && save_meta(folder, *kept);
}

void forget_unsaved_meta(const fs::path& folder) {
  Unsaved& u = unsaved();
  std::scoped_lock lock(u.mutex);
  u.by_folder.erase(folder.string());
}

}  // namespace plappino::recordings
