#pragma once
// The team archive with the application's state: its server client and
// installation, its membership record archive.json, its recordings folder
// and the background worker it wakes.
#include <cstdint>

#include "app/core.h"
#include "archive/commands.h"
#include "archive/upload.h"
#include "base/result.h"

namespace plappino::app {

archive::ArchiveServer archive_server(const Core& core);
archive::ArchiveStore app_archive_store(const Core& core);

// This computer's switches; a saved change wakes the worker so the upload
// soon runs with them.
Result<void> change_archive_settings(Core& core, const archive::ArchiveSwitches& switches);

// The worker's archive step at the cycle time `now`: gives its next look.
std::uint64_t run_archive_step(Core& core, std::uint64_t now);

}  // namespace plappino::app
