#pragma once
// While a dictation records, a task looks at it once a second: it keeps the
// bar and the tray in step with the capture (warnings, pause, sleep),
// applies what a pause means (Escape and the lowered sound), and ends the
// dictation at 890 s of audio, on a capture error or after five minutes of
// pause. Also the bar's listening state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "audio/capture.h"

namespace plappino::app {

inline constexpr double kMaxDictationSeconds = 890.0;
inline constexpr std::int64_t kPauseLimitMs = 300'000;

// "Mail", "Chat", "Notiz", "Dokument", "KI-Chat", "Beitrag"; none for
// "other" and unknown kinds.
std::optional<std::string> field_kind_name(std::string_view field_kind);
std::string pause_text(bool slept);

// What one loop remembers from tick to tick.
struct StatusMemory {
  bool first = true;
  std::optional<std::string> last_warning;
  bool last_paused = false;
  bool last_slept = false;
  std::optional<std::uint64_t> pause_start_ms;  // wall clock
};

enum class TickEnd { none, finish, finish_after_pause };

struct StatusTick {
  TickEnd end = TickEnd::none;
  bool refresh = false;                // listening state and tray
  std::optional<bool> paused_changed;  // the new pause flag, when it changed
};

// One tick of the loop for the running dictation's status and pause flag.
StatusTick status_tick(StatusMemory& memory, const audio::CaptureStatus& status, bool paused, std::uint64_t now_ms);

// Starts the loop for dictation `number`; it ends by itself.
void start_status_loop(const AppHandle& app, std::uint64_t number);

// What a dictation's pause means beyond the capture: paused, Escape goes
// and other sound comes back; resumed, both return (ducking for dictation
// `number`, or for whichever records when none is given).
void apply_dictation_pause(const AppHandle& app, bool paused, std::optional<std::uint64_t> number);

// Puts the listening state of the recording dictation on the bar; nothing
// when no dictation records.
void listening_text(const AppHandle& app);

}  // namespace plappino::app
