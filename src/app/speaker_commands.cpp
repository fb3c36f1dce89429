#include "app/speaker_commands.h"

#include "app/team_archive.h"
#include "archive/membership.h"
#include "meetings/speaker_names.h"

namespace plappino::app {

Result<void> rename_speaker(const AppHandle& app, std::string_view id, std::string_view label, std::string_view name) {
  Core& core = *app.core;
  return meetings::rename_speaker(id, label, name, [&core](std::string_view renamed) {
    // A failure only means the archive keeps the copy with the old names.
    if (archive::mark_archive_resend(app_archive_store(core), renamed)) core.wake->notify();
  });
}

}  // namespace plappino::app
