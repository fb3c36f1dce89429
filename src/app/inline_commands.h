#pragma once
// Short commands whose whole body runs on the main thread: the microphone
// list, the clipboard, making waiting recordings due, the paste permission
// and the recording notice.
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/slots.h"
#include "base/json.h"
#include "base/result.h"

namespace plappino::app {

Json list_mics();
Result<void> copy_text_to_pasteboard(std::string_view text);
void retry_now(const AppHandle& app);
// Whether the program may paste now, after asking for the permission where
// the machine has one (the simulated Mac). No settings page is opened: the
// desktop has none for it.
bool ask_paste_permission();
// The notice for the other participants of a call, telling whether the
// recording goes to the team's encrypted archive.
std::string meeting_notice_text(const Core& core);

}  // namespace plappino::app
