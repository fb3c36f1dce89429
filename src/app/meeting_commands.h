#pragma once
// The meetings tab's commands over the stored recordings: listing, deleting,
// retrying a refused one, keeping its audio and exporting its minutes into
// the Downloads folder.
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"

namespace plappino::app {

Json list_meetings();
Result<void> delete_recording(const AppHandle& app, std::string_view id);
Result<void> retry_recording(const AppHandle& app, std::string_view id);
// Both answer the saved file's name.
Result<std::string> keep_audio(std::string_view id);
Result<std::string> export_meeting(std::string_view id);

}  // namespace plappino::app
