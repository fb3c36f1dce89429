/*
 * Binds the archive functions to the application's `Core`: its API client, its store folder and
 * the worker's wake signal. The server and upload targets hold pointers into `Core`, so it must
 * outlive them.
 */
#include "app/team_archive.h"

#include "app/app_context.h"

namespace plappino::app {
namespace {

std::filesystem::path recordings_folder(const Core& core) { return core.store.folder / "recordings"; }

}  // namespace

archive::ArchiveServer archive_server(const Core& core) { return {&core.api, &core.store}; }

archive::ArchiveStore app_archive_store(const Core& core) { return archive::archive_store(core.store.folder); }

Result<void> change_archive_settings(Core& core, const archive::ArchiveSwitches& switches) {
  // A failure returns here, so the worker is woken only after the switches were saved.
  PLAPPINO_TRY(archive::team_archive_settings(app_archive_store(core), recordings_folder(core), switches));
  core.wake->notify();
  return {};
}

std::string archive_web_address() { return std::string(kMakerWebSite) + std::string(maintenance::kWebArchivePath); }

Result<void> open_archive_web(shell::Shell& shell) { return shell.open_url(archive_web_address()); }

bool run_archive_step(Core& core) {
  const archive::UploadTarget target{.client = &core.api, .install_store = &core.store,
                                     .archive = app_archive_store(core)};
  return archive::archive_upload_step(target, recordings_folder(core));
}

// The function keeps a reference to `core` and ignores the time it is given.
std::function<bool(std::uint64_t now)> archive_worker_step(Core& core) {
  return [&core](std::uint64_t) { return run_archive_step(core); };
}

}  // namespace plappino::app
