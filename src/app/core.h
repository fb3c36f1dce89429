#pragma once
// The application's one piece of shared state. Start-up builds `Core` once;
// it lives until the process ends and every command, task and thread
// reaches it through the application handle.
//
// Lock order (keep it everywhere):
//   - `state` (CoreState) is never held together with `tray` or `busy`:
//     read what is needed, release, then take the other.
//   - Where `state` and a process-wide slot (`hotkey_problem`, the ducking
//     state) are both needed, `state` is taken first.
//   - Nothing slow happens while `state` is held: no network, no capture
//     start or stop, no tone, no thread join, no window, tray or menu change.
//   - The slots of slots.h are locked only to copy or replace their value.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/locked.h"
#include "base/runtime.h"
#include "server/api_client.h"
#include "shell/desktop_limit.h"
#include "shell/menu.h"
#include "shell/shortcut.h"
#include "store/record_store.h"
#include "store/recording_claims.h"
#include "store/settings.h"

namespace plappino::audio {
// The handle of one running capture (its stop and pause flags, status and
// recording thread); defined with the recording thread.
struct CaptureHandle;
}  // namespace plappino::audio

namespace plappino::app {

// The last answer of the server's account state, with the minutes quota;
// defined with the account code.
struct AccountAnswer;
// The front-application probe of a running dictation, whose result the
// finish job collects; defined with the probe.
struct ContextProbe;

enum class DictationPhase { idle, recording, finishing };
enum class ShortcutState { up, held, latched };

struct RunningDictation {
  std::filesystem::path folder;
  std::shared_ptr<audio::CaptureHandle> capture;
};

struct RunningMeeting {
  std::filesystem::path folder;
  std::shared_ptr<audio::CaptureHandle> capture;
  std::uint64_t started_at_ms = 0;
};

// The wording of a dictation before it was formulated or rewritten, with
// that dictation's number and the use-original shortcut registered for it
// (kept, so that exactly that one is unregistered even when the dictation
// shortcut changed meanwhile).
struct OriginalWording {
  std::uint64_t number = 0;
  std::string text;
  std::optional<shell::Shortcut> shortcut;
};

inline constexpr std::string_view kFieldKindOther = "other";

struct CoreState {
  std::shared_ptr<const AccountAnswer> account;  // null: no answer yet
  store::Settings settings;
  // The settings in force are the defaults, standing in for a settings.json
  // that could not be read; they are never written over it.
  bool settings_stand_in = false;
  std::optional<RunningDictation> dictation;
  std::optional<RunningMeeting> meeting;
  std::optional<OriginalWording> original;
  // The front application noted when the dictation started; none when it
  // was this program.
  std::optional<std::int32_t> paste_target;
  // Key time of the press that started the last dictation.
  shell::KeyTime last_press_time = 0;
  std::string field_kind{kFieldKindOther};
  std::shared_ptr<ContextProbe> context_probe;
  // Number of the latest dictation: a start and a failed start add 1, a
  // refused start adds nothing.
  std::uint64_t dictation_counter = 0;
  std::optional<shell::Shortcut> registered_shortcut;
  bool formulate = false;
  bool shortcut_paused = false;
  // The desktop offers no global shortcuts at all (a Wayland session
  // without X11): choosing another combination cannot help.
  bool no_shortcut_service = false;
  bool call_over = false;
  DictationPhase phase = DictationPhase::idle;
  // The notice on the bar whose time has not run out (its number in the
  // sequence of notices); 0 for none.
  std::uint64_t notice_on_bar = 0;
  ShortcutState shortcut_state = ShortcutState::up;
  // What the desktop cannot do for the program, each told once, oldest first.
  std::vector<shell::DesktopLimit> desktop_limits;
};

enum class TrayIcon { not_set, idle, recording };
enum class RecordingKind { none, dictation, meeting };

// The tray menu's handles and what the tray last showed. Until set-up has
// stored the handles the icon is `not_set`, and tray updates do nothing.
struct TrayState {
  std::shared_ptr<shell::MenuItem> quota;
  std::shared_ptr<shell::MenuItem> hotkey;
  std::shared_ptr<shell::MenuItem> meeting;
  std::shared_ptr<shell::MenuItem> updates;
  std::shared_ptr<shell::Menu> menu;
  std::shared_ptr<shell::MenuItem> rec_pause;
  std::shared_ptr<shell::MenuItem> rec_finish;
  std::shared_ptr<shell::MenuItem> rec_discard;
  RecordingKind shown_kind = RecordingKind::none;
  bool shown_paused = false;
  TrayIcon icon = TrayIcon::not_set;
};

struct Core {
  // Built once by start-up from the installation store, the server client
  // and the loaded settings; the last press starts at this moment.
  Core(store::StoreDescriptor install_store, server::ApiClient api_client, store::Settings settings);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  store::StoreDescriptor store;
  server::ApiClient api;
  Locked<CoreState> state;
  Locked<TrayState> tray;
  // Ids of the recordings being processed (claim_recording).
  store::RecordingClaims busy;
  // Wakes the background worker early; a signal without a waiter counts
  // for the next wait.
  std::shared_ptr<Notifier> wake;
};

// Adds `id` to the recordings being processed: true when no one held it.
bool claim_recording(Core& core, std::string_view id);
// Removes `id`; an id that is not held is fine.
void release_recording(Core& core, std::string_view id);

// Takes the running meeting out of the state. Of two callers ending the
// same meeting only one gets it; the other gets none and does nothing.
std::optional<RunningMeeting> take_meeting(Core& core);

// Whether a meeting recording runs (takes and releases the state's lock).
bool meeting_running(Core& core);

// Forgets the kept original wording when it belongs to dictation `number`;
// true when it did.
bool forget_original(CoreState& state, std::uint64_t number);

}  // namespace plappino::app
