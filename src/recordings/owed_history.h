#pragma once
// History entries the disk had no room for. A dictation's text that came
// but could not be added to the history is kept here, in memory, and the
// worker adds it at its next passes, once there is room, with the time it
// was meant to have. Ends with the process.
#include <filesystem>

#include "store/history.h"

namespace plappino::recordings {

void owe_history_entry(store::Entry entry);

// Adds the owed entries to the history in the order they were owed; those
// that still cannot be written stay owed. With the history off they are
// dropped: the person keeps none. True when any entry was added.
bool add_owed_history_entries(const std::filesystem::path& data_folder, bool history);

}  // namespace plappino::recordings
