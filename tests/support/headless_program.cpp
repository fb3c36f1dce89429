/*
 * Runs the program's own main loop on a second thread over simulated platform parts, while the
 * test thread drives it. The constructor clears the simulations, prepares the data folder and
 * Core, starts the loop and waits for the overlay window; the destructor asks the loop to exit and
 * waits for its end. Tasks on the manual `runtime` are run by call() and finish_dictation() as
 * they poll. HOME, the clock and the simulations belong to the whole process, so only one instance
 * may live at a time.
 */
#include "support/headless_program.h"

#include <gtest/gtest.h>

#include "app/job_worker.h"
#include "app/startup.h"
#include "maintenance/maker_sites.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "server/api_client.h"
#include "store/private_files.h"
#include "support/eventually.h"
#include "support/speech_wav.h"

namespace plappino::test {

using namespace std::chrono_literals;

HeadlessProgram::HeadlessProgram(const std::string& server_base, const std::function<void(store::Settings&)>& adjust,
                                 const std::function<void(HeadlessProgram&)>& before_start,
                                 const std::function<void(const std::filesystem::path&)>& before_reading) {
  ::setenv("HOME", home.path().c_str(), 1);
  // News and update checks go to the test's server, never to the maker's sites.
  maintenance::set_fetch_sites({server_base, server_base});
  set_clock(&clock);
  // Clears what an earlier test left in the simulations; the mail application and the trust are
  // set afterwards so that they last.
  platform::front_app_sim::reset();
  platform::accessibility_sim::reset();
  platform::pasteboard_sim::reset();
  platform::key_events_sim::reset();
  platform::front_app_sim::add_application({kMailApplication, "com.apple.mail"});
  platform::front_app_sim::set_frontmost(kMailApplication);
  platform::accessibility_sim::set_trusted(true);
  // As the program's entry does before any of its modes.
  store::keep_new_files_private();
  const auto data_dir = app::begin_start_up();
  if (before_reading) before_reading(data_dir);
  auto prepared = app::prepare_application(data_dir);
  if (adjust) adjust(prepared.settings);
  core = new app::Core(std::move(prepared.install_store), server::build_api_client(server_base), prepared.settings);
  core->state.lock()->settings_stand_in = prepared.settings_stand_in;
  app = app::AppHandle{&shell, core, &runtime};
  if (before_start) before_start(*this);
  // `first_run` is copied because `prepared` ends with the constructor, while the loop runs on.
  loop_ = std::async(std::launch::async,
                     [this, first_run = prepared.first_run] { return app::run_application(app, first_run); });
  // A timeout here marks the test as failed but does not stop the constructor.
  EXPECT_TRUE(test_support::eventually([&] { return shell.window("overlay") != nullptr; }, 10s));
  EXPECT_TRUE(shell.run_on_main_wait([] {}, 10s)) << "set-up has run";
}

// The loop must have ended before the sound machine and the clock are taken away from it.
HeadlessProgram::~HeadlessProgram() {
  shell.request_exit(0);
  loop_.wait();
  platform::sound_machine::reset();
  set_clock(nullptr);
}

std::string HeadlessProgram::last_overlay() const {
  std::string last;
  for (const auto& e : shell.emitted())
    if (e.window == "overlay" && e.event == "overlay") last = e.payload;
  return last;
}

// The promise is shared with the callback, so an answer that comes after the 20 s limit still
// finds it alive.
Json HeadlessProgram::call(const std::string& window, const std::string& name, const Json& args) {
  auto answered = std::make_shared<std::promise<shell::CommandAnswer>>();
  auto answer = answered->get_future();
  shell.invoke(window, name, std::make_shared<const Json>(args),
               [answered](shell::CommandAnswer a) { answered->set_value(std::move(a)); });
  const bool ready = test_support::eventually(
      [&] {
        runtime.run_pending();
        return answer.wait_for(0s) == std::future_status::ready;
      },
      20s);
  if (!ready) return "UNANSWERED";
  const auto got = answer.get();
  return got.ok ? Json::parse(got.body) : Json("ERROR: " + got.body);
}

// Posts a job of its own behind those already queued and waits for it without a time limit.
void HeadlessProgram::drain_jobs() {
  std::promise<void> done;
  auto ran = done.get_future();
  app::post_job([&] { done.set_value(); });
  ran.wait();
}

platform::AudioObjectId HeadlessProgram::play_speech_once(double seconds, double pace) {
  const auto wav = home.path() / "speech.wav";
  write_wav(wav, alternating_speech(seconds, 48000), 48000);
  return use_microphone_playing_once(wav, 48000, pace);
}

// Returns true at once when the phase is already idle, so the dictation must have begun before
// this is called.
bool HeadlessProgram::finish_dictation(std::chrono::milliseconds limit) {
  return test_support::eventually(
      [&] {
        runtime.run_pending();
        return core->state.lock()->phase == app::DictationPhase::idle;
      },
      limit);
}

}  // namespace plappino::test
