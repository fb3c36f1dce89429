#include "recordings/unsaved_meta.h"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;

struct Unsaved {
  // One save at a time, its write and what it keeps together: the file and
  // the kept record always tell the same, the last save's state.
  std::mutex saving;
  std::mutex mutex;  // guards `by_folder`
  std::map<std::string, Meta> by_folder;
};

Unsaved& unsaved() {
  static Unsaved& u = *new Unsaved;
  return u;
}

// A folder removed (deleted, discarded, cleaned up) is no recording any
// more; what was kept for it goes too.
bool folder_gone(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) && !ec;
}

// Under `saving`.
Result<void> save_and_keep(Unsaved& u, const fs::path& folder, const Meta& meta) {
  auto written = write_meta(folder, meta);
  std::scoped_lock lock(u.mutex);
  if (written || folder_gone(folder)) u.by_folder.erase(folder.string());
  else u.by_folder.insert_or_assign(folder.string(), meta);
  return written;
}

}  // namespace

std::optional<Meta> unsaved_meta(const fs::path& folder) {
  Unsaved& u = unsaved();
  std::scoped_lock lock(u.mutex);
  const auto it = u.by_folder.find(folder.string());
  if (it == u.by_folder.end()) return std::nullopt;
  if (folder_gone(folder)) {
    u.by_folder.erase(it);
    return std::nullopt;
  }
  return it->second;
}

std::optional<Meta> current_meta(const fs::path& folder) {
  if (auto kept = unsaved_meta(folder)) return kept;
  return read_meta(folder);
}

Result<void> save_meta(const fs::path& folder, const Meta& meta) {
  Unsaved& u = unsaved();
  std::scoped_lock saving(u.saving);
  return save_and_keep(u, folder, meta);
}

bool write_unsaved_meta(const fs::path& folder) {
  Unsaved& u = unsaved();
  // Taken and written under one lock, so a newer save cannot come between
  // and be overwritten by this older record.
  std::scoped_lock saving(u.saving);
  const auto kept = unsaved_meta(folder);
  return kept && save_and_keep(u, folder, *kept);
}

void forget_unsaved_meta_of_removed_folders() {
  Unsaved& u = unsaved();
  std::scoped_lock lock(u.mutex);
  std::erase_if(u.by_folder, [](const auto& kept) { return folder_gone(kept.first); });
}

}  // namespace plappino::recordings
