/*
 * Connects the recordings pipeline to the application: each host method forwards to Core, the bar,
 * the tones or the main window, and the start functions hand a host to the result task, the worker
 * or the resume notice. The host keeps only the app handle and the time limits, so several hosts
 * can exist side by side and share their state through Core.
 */
#include "app/recordings_host.h"

#include "app/account.h"
#include "app/bar.h"
#include "app/meeting_sharing.h"
#include "app/notices.h"
#include "app/paste_env.h"
#include "app/slots.h"
#include "app/stored_settings.h"
#include "app/team_archive.h"
#include "app/team_settings.h"
#include "app/tones.h"
#include "app/use_original.h"
#include "audio/tones.h"
#include "store/paths.h"

namespace plappino::app {

Runtime& AppRecordingsHost::runtime() { return app_.tasks(); }

std::filesystem::path AppRecordingsHost::data_folder() { return store::data_dir(); }

std::filesystem::path AppRecordingsHost::recordings_folder() { return store::recordings_dir(); }

store::SettingsInForce AppRecordingsHost::settings() {
  // Both values are copied under one lock, so they belong to the same moment.
  auto state = app_.core->state.lock();
  return {state->settings, state->settings_stand_in};
}

// Going idle and copying the settings and paste target happen under one lock. A dictation started
// right afterwards therefore cannot swap the target of the one being delivered.
recordings::DeliveryState AppRecordingsHost::end_dictation() {
  auto state = app_.core->state.lock();
  state->phase = DictationPhase::idle;
  return {{state->settings, state->settings_stand_in}, state->paste_target};
}

bool AppRecordingsHost::dictation_active() { return app_.core->state.lock()->phase != DictationPhase::idle; }

std::uint64_t AppRecordingsHost::dictation_counter() { return app_.core->state.lock()->dictation_counter; }

bool AppRecordingsHost::claim(std::string_view key) { return claim_recording(*app_.core, key); }

void AppRecordingsHost::release(std::string_view key) { release_recording(*app_.core, key); }

bool AppRecordingsHost::is_claimed(std::string_view key) { return app_.core->busy.is_claimed(key); }

Notifier& AppRecordingsHost::wake() { return *app_.core->wake; }

void AppRecordingsHost::show_notice(std::string_view kind, std::string_view text, std::uint64_t number) {
  // The namespace is needed: inside the class the bare name finds this method, not the free
  // function. The same holds for the other forwards written with it.
  app::show_notice(app_, kind, text, number);
}

void AppRecordingsHost::play_error_tone() { play_tone(app_, audio::error_tone); }

void AppRecordingsHost::offer_original(std::uint64_t number, std::string original) {
  app::offer_original(app_, number, std::move(original));
}

void AppRecordingsHost::hide_bar() { app::hide_bar(app_); }

void AppRecordingsHost::emit_changed() { (void)app_.shell->emit_to(shell::kMainWindow, "changed"); }

void AppRecordingsHost::refresh_account() { app::refresh_account(app_); }

void AppRecordingsHost::fetch_team_settings(std::uint64_t now) { (void)app::fetch_team_settings(app_, now); }

// The transcriber works on copies of the settings and the team template taken now; later changes
// reach only the next one made.
std::unique_ptr<recordings::Transcriber> AppRecordingsHost::make_transcriber() {
  recordings::TranscriberSetup setup;
  setup.settings = settings().settings;
  setup.team_template = team_template().copy();
  setup.data_folder = data_folder();
  // Captures the app handle by value rather than this host, so the callback does not depend on how
  // long the host lives.
  setup.on_quota = [app = app_](const server::Quota& quota) { apply_minutes(app, quota); };
  setup.limits = limits_;
  return std::make_unique<recordings::ServerTranscriber>(std::move(setup), app_.core->api, app_.core->store);
}

recordings::PasteEnv AppRecordingsHost::paste_env() { return app::paste_env(app_); }

std::shared_ptr<recordings::RecordingsHost> recordings_host(const AppHandle& app) {
  return std::make_shared<AppRecordingsHost>(app);
}

void start_dictation_result(const AppHandle& app, recordings::FinishedDictation dictation) {
  recordings::spawn_dictation_result(recordings_host(app), std::move(dictation));
}

// A step the caller supplied is kept, and only empty ones get the application's default. All steps
// must be in place before the last line, which moves them into the worker.
void start_worker(const AppHandle& app, recordings::WorkerSteps steps) {
  if (!steps.archive) steps.archive = archive_worker_step(*app.core);
  if (!steps.take_back_settings) steps.take_back_settings = [app] { take_back_settings(app); };
  add_sharing_steps(app, steps);
  recordings::run_worker(recordings_host(app), std::move(steps));
}

void start_resume_notice(const AppHandle& app) { recordings::resume_notice(recordings_host(app)); }

}  // namespace plappino::app
