#pragma once
// The application side of the recordings pipeline: what the dictation
// result task and the background worker reach of Core, the bar, the tones
// and the main window, and the entry points that start them.
#include <memory>

#include "app/app_handle.h"
#include "recordings/dictation_result.h"
#include "recordings/host.h"
#include "recordings/worker.h"

namespace plappino::app {

class AppRecordingsHost : public recordings::RecordingsHost {
 public:
  // `limits`: how long each audio request may take.
  explicit AppRecordingsHost(AppHandle app, recordings::AudioTimeLimits limits = {})
      : app_(app), limits_(limits) {}

  Runtime& runtime() override;
  std::filesystem::path data_folder() override;
  std::filesystem::path recordings_folder() override;
  store::SettingsInForce settings() override;
  recordings::DeliveryState end_dictation() override;
  bool dictation_active() override;
  std::uint64_t dictation_counter() override;
  bool claim(std::string_view key) override;
  void release(std::string_view key) override;
  bool is_claimed(std::string_view key) override;
  Notifier& wake() override;
  void show_notice(std::string_view kind, std::string_view text, std::uint64_t number) override;
  void play_error_tone() override;
  void offer_original(std::uint64_t number, std::string original) override;
  void hide_bar() override;
  void emit_changed() override;
  void refresh_account() override;
  void fetch_team_settings(std::uint64_t now) override;
  std::unique_ptr<recordings::Transcriber> make_transcriber() override;
  recordings::PasteEnv paste_env() override;

 private:
  AppHandle app_;
  recordings::AudioTimeLimits limits_;
};

std::shared_ptr<recordings::RecordingsHost> recordings_host(const AppHandle& app);

// The result task of a finished dictation, on the runtime's blocking side.
void start_dictation_result(const AppHandle& app, recordings::FinishedDictation dictation);
// The background worker, once per run. Without an archive step of its own
// it runs the team archive's upload.
void start_worker(const AppHandle& app, recordings::WorkerSteps steps = {});
// 2 s from now, the notice that an interrupted recording is retried.
void start_resume_notice(const AppHandle& app);

}  // namespace plappino::app
