#pragma once
// Ending what a recording left behind when it does not go on: its capture,
// stopped without anyone waiting, and its folder.
#include <filesystem>
#include <memory>

#include "app/app_handle.h"

namespace plappino::app {

// Removes the folder with everything in it when it is one of the
// recordings; links inside are removed, never followed. Failures are ignored.
void remove_recording_folder(const std::filesystem::path& folder);

// Stops `capture` on the blocking side (never on the job worker or the main
// thread), then removes `remove_afterwards` when one is given.
void stop_capture_aside(const AppHandle& app, std::shared_ptr<audio::CaptureHandle> capture,
                        std::filesystem::path remove_afterwards = {});

}  // namespace plappino::app
