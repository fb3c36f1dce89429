/*
 * Keeps one process-wide set of folder paths behind a mutex; noting a folder twice leaves one
 * entry.
 */
#include "recordings/delivered_unsaved.h"

#include <mutex>
#include <set>
#include <string>

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;

struct Delivered {
  std::mutex mutex;
  std::set<std::string> folders;
};

Delivered& delivered() {
  static Delivered& d = *new Delivered;
  return d;
}

}  // namespace

void note_delivered_unsaved(const fs::path& folder) {
  Delivered& d = delivered();
  std::scoped_lock lock(d.mutex);
  d.folders.insert(folder.string());
}

bool take_delivered_unsaved(const fs::path& folder) {
  Delivered& d = delivered();
  std::scoped_lock lock(d.mutex);
  // Asks and forgets under one lock: erase gives 1 for a noted folder, so of two takes only the
  // first is true.
  return d.folders.erase(folder.string()) > 0;
}

void forget_delivered_unsaved(const fs::path& folder) { (void)take_delivered_unsaved(folder); }

}  // namespace plappino::recordings
