#pragma once
// What the dictation result task and the background worker need of the
// application: its state, the recording bar, tones, claims, the worker's
// wake-up and the main window. The application implements it; the tasks
// here stay free of the application's own types.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "recordings/paste.h"
#include "recordings/transcriber.h"
#include "store/settings.h"

namespace plappino::recordings {

// Read in the one hold of the application state that ends a dictation.
struct DeliveryState {
  store::SettingsInForce in_force;
  // The application noted at the start; none when it was this program.
  std::optional<std::int32_t> paste_target;
};

class RecordingsHost {
 public:
  virtual ~RecordingsHost() = default;

  virtual Runtime& runtime() = 0;
  virtual std::filesystem::path data_folder() = 0;
  virtual std::filesystem::path recordings_folder() = 0;

  // ---- application state (each a short hold of its lock)
  virtual store::SettingsInForce settings() = 0;
  // Sets the dictation phase back to idle and reads what delivering needs.
  virtual DeliveryState end_dictation() = 0;
  // A dictation records or is being finished.
  virtual bool dictation_active() = 0;
  virtual std::uint64_t dictation_counter() = 0;

  // ---- the set of recordings being processed and the worker's wake-up
  virtual bool claim(std::string_view key) = 0;
  virtual void release(std::string_view key) = 0;
  virtual bool is_claimed(std::string_view key) = 0;
  virtual Notifier& wake() = 0;

  // ---- what the person sees and hears
  // `kind` is "info", "error" or "rewrite".
  virtual void show_notice(std::string_view kind, std::string_view text, std::uint64_t number) = 0;
  virtual void play_error_tone() = 0;
  virtual void offer_original(std::uint64_t number, std::string original) = 0;
  virtual void hide_bar() = 0;
  // The main window reloads its state.
  virtual void emit_changed() = 0;

  // ---- server
  virtual void refresh_account() = 0;
  // Asks for the team's settings (the minutes template) when they are old.
  virtual void fetch_team_settings(std::uint64_t now) = 0;
  // A transcriber for one run of the queue: the settings and the team's
  // template as they are now, the quota going to the account state.
  virtual std::unique_ptr<Transcriber> make_transcriber() = 0;

  // ---- pasting: key codes from the main thread
  virtual PasteEnv paste_env() = 0;
};

}  // namespace plappino::recordings
