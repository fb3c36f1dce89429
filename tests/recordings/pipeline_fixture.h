#pragma once
// The recordings pipeline on the real application: the headless shell, a
// Core whose server is a fake with the transcription paths, the simulated
// desktop with an editor in front, and the application's recordings host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/recordings_host.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/keyboard_layout.h"
#include "platform/pasteboard.h"
#include "recordings/recordings_store.h"
#include "recordings/test_recordings.h"
#include "store/history.h"
#include "store/review_stats.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"

namespace plappino::test {

inline constexpr std::int32_t kEditor = 5151;

// Built before the application so its Core can take the server's address.
struct FakeBackend {
  FakeServer server;
  FakeTranscription transcription{server};
};

inline void reset_desktop() {
  platform::pasteboard_sim::reset();
  platform::front_app_sim::reset();
  platform::key_events_sim::reset();
  platform::keyboard_layout_sim::reset();
  platform::accessibility_sim::reset();
}

struct Notice {
  std::string kind;
  std::string label;
  bool operator==(const Notice&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Notice& n) { return out << n.kind << " " << n.label; }

class PipelineTest : public FakeBackend, public app::AppTest {
 protected:
  PipelineTest() : app::AppTest({}, server.base()) {
    reset_desktop();
    platform::front_app_sim::add_application({kEditor, std::string("org.example.editor")});
    platform::front_app_sim::set_frontmost(kEditor);
    platform::accessibility_sim::set_trusted(true);
    (void)platform::set_pasteboard_text("vorher");
    host = std::make_shared<app::AppRecordingsHost>(app, recordings::AudioTimeLimits{
                                                             std::chrono::seconds(2), std::chrono::seconds(2),
                                                             std::chrono::seconds(2)});
  }
  ~PipelineTest() override { reset_desktop(); }

  // A dictation folder in the recordings folder with `seconds` of audio.
  std::filesystem::path make_dictation(const std::string& id, double seconds = 2.0,
                                       recordings::RecordingState state = recordings::RecordingState::recording) {
    const auto folder = store::recordings_dir() / id;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(recordings::write_meta(
        folder, recordings::new_meta(id, recordings::RecordingKind::dictation, state)));
    recordings::add_segment(folder, 0, static_cast<std::uint64_t>(seconds * 16000));
    return folder;
  }

  void set_settings(const std::function<void(store::Settings&)>& change) { change(core_->state.lock()->settings); }

  // The notices the bar showed (kinds info, error and rewrite), in order.
  std::vector<Notice> notices() {
    settle_main();
    std::vector<Notice> out;
    for (const auto& payload : events("overlay", "overlay")) {
      const auto json = nlohmann::ordered_json::parse(payload);
      const std::string kind = json.value("kind", "");
      if (kind == "info" || kind == "error" || kind == "rewrite") out.push_back({kind, json.value("label", "")});
    }
    return out;
  }
  std::size_t tone_count() { return tones().size(); }
  // Tones play on threads of their own: waits a moment for one.
  bool error_tone_played() {
    return test_support::eventually([&] {
      for (const auto& t : tones())
        if (app::same_notes(t, audio::error_tone)) return true;
      return false;
    });
  }
  std::vector<store::Entry> history() { return store::load_history(store::data_dir()); }
  store::ReviewStats review() { return store::load_review_stats(store::data_dir()); }
  std::optional<std::string> clipboard() { return platform::pasteboard_text().value_or(std::nullopt); }
  std::vector<std::optional<std::string>> pasted() { return platform::front_app_sim::pastes(kEditor); }
  recordings::Meta meta_of(const std::filesystem::path& folder) { return recordings::read_meta(folder).value(); }

  std::shared_ptr<app::AppRecordingsHost> host;
};

}  // namespace plappino::test
