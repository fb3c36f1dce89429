#include "recordings/owed_history.h"

#include <iterator>
#include <mutex>
#include <vector>

namespace plappino::recordings {

namespace {

struct Owed {
  std::mutex mutex;
  std::vector<store::Entry> entries;
};

Owed& owed() {
  static Owed& o = *new Owed;
  return o;
}

}  // namespace

void owe_history_entry(store::Entry entry) {
  Owed& o = owed();
  std::scoped_lock lock(o.mutex);
  o.entries.push_back(std::move(entry));
}

bool add_owed_history_entries(const std::filesystem::path& data_folder, bool history) {
  Owed& o = owed();
  std::vector<store::Entry> due;
  {
    std::scoped_lock lock(o.mutex);
    due.swap(o.entries);
  }
  if (!history) return false;
  bool added = false;
  std::vector<store::Entry> still_owed;
  for (auto& entry : due) {
    // Once one fails the disk is still full: the rest waits in its order.
    if (still_owed.empty() && store::add_history_entry(data_folder, entry.text, entry.original, entry.at)) {
      added = true;
    } else {
      still_owed.push_back(std::move(entry));
    }
  }
  if (still_owed.empty()) return added;
  std::scoped_lock lock(o.mutex);
  // Entries owed meanwhile come after these.
  o.entries.insert(o.entries.begin(), std::make_move_iterator(still_owed.begin()),
                   std::make_move_iterator(still_owed.end()));
  return added;
}

}  // namespace plappino::recordings
