#pragma once
// Short notices on the recording bar ("info", "error", "rewrite"), each
// hidden again by its own timer unless something newer took the bar.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "app/app_handle.h"

namespace plappino::app {

inline constexpr std::chrono::milliseconds kNoticeMs{2600};
inline constexpr std::chrono::milliseconds kRewriteNoticeMs{8000};

// Shows the text and starts its hide timer; while a meeting runs, in the
// meeting bar beside its buttons. `number` is the dictation the
// notice belongs to; 0 takes the dictation counter at this moment. Never
// call it while holding the CoreState lock.
void show_notice(const AppHandle& app, std::string_view kind, std::string_view text, std::uint64_t number);

}  // namespace plappino::app
