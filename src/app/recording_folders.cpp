/*
 * Removes a recording's folder, and ends captures on the runtime's blocking side before their
 * folder goes.
 */
#include "app/recording_folders.h"

#include "audio/capture.h"
#include "store/paths.h"

namespace plappino::app {

void remove_recording_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Compares the directories themselves, not their spelling; a parent that cannot be checked
  // counts as foreign, so nothing is removed.
  if (!std::filesystem::equivalent(folder.parent_path(), store::recordings_dir(), ec) || ec) return;
  std::filesystem::remove_all(folder, ec);
}

void stop_capture_aside(const AppHandle& app, std::shared_ptr<audio::CaptureHandle> capture,
                        std::filesystem::path remove_afterwards) {
  app.tasks().post_blocking("stop-capture", [capture = std::move(capture), folder = std::move(remove_afterwards)] {
    // Stopped first, so that the capture is not still writing into the folder.
    if (capture) (void)audio::stop_capture(*capture);
    if (!folder.empty()) remove_recording_folder(folder);
  });
}

}  // namespace plappino::app
