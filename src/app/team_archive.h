#pragma once
// The team archive with the application's state: its server client and
// installation, its membership record archive.json, its recordings folder,
// the background worker it wakes and the web archive it opens.
#include <cstdint>
#include <functional>
#include <string>

#include "app/core.h"
#include "archive/commands.h"
#include "archive/upload.h"
#include "base/result.h"
#include "shell/shell.h"

namespace plappino::app {

archive::ArchiveServer archive_server(const Core& core);
archive::ArchiveStore app_archive_store(const Core& core);

// This computer's switches; a saved change wakes the worker so the upload
// soon runs with them.
Result<void> change_archive_settings(Core& core, const archive::ArchiveSwitches& switches);

// The team archive's page of the web application.
std::string archive_web_address();
Result<void> open_archive_web(shell::Shell& shell);

// The worker's archive step over the application's recordings: false when
// it stopped on a failure.
bool run_archive_step(Core& core);
std::function<bool(std::uint64_t now)> archive_worker_step(Core& core);

}  // namespace plappino::app
