#pragma once
// The program's own start-up and set-up on the headless shell, in a
// temporary HOME, against the server at a given address, with a trusted
// mail application in front; and the person's hands: the shortcut, speech
// into the simulated microphone, waiting for a dictation to end.
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/core.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "platform/sound_machine.h"
#include "shell/headless_shell.h"
#include "store/settings.h"
#include "store/test_folder.h"

namespace plappino::test {

inline constexpr std::int32_t kMailApplication = 4242;

class HeadlessProgram {
 public:
  // `adjust` changes the settings before the program starts; `before_start`
  // runs just before it starts, with the data folder and Core made;
  // `before_reading` runs before start-up reads the data folder, with its path.
  explicit HeadlessProgram(const std::string& server_base, const std::function<void(store::Settings&)>& adjust = {},
                           const std::function<void(HeadlessProgram&)>& before_start = {},
                           const std::function<void(const std::filesystem::path&)>& before_reading = {});
  ~HeadlessProgram();
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  // The last payload of the bar's "overlay" event.
  std::string last_overlay() const;
  // The command as a page calls it, with the program's tasks run until it
  // answers; "ERROR: <text>" for a failure, "UNANSWERED" without an answer.
  Json call(const std::string& window, const std::string& name, const Json& args = Json::object());
  // Waits until every job posted so far has run.
  static void drain_jobs();
  // The microphone plays `seconds` of speech once, `pace` times faster than real time.
  platform::AudioObjectId play_speech_once(double seconds, double pace);
  // Runs the runtime's tasks until the dictation phase is idle again; false
  // when it is not within `limit`.
  bool finish_dictation(std::chrono::milliseconds limit);

  // Kept past the test: threads the program started may still reach them.
  store::TestFolder home;
  FakeClock& clock = *new FakeClock;
  ManualRuntime& runtime = *new ManualRuntime(clock);
  shell::HeadlessShell& shell = *new shell::HeadlessShell;
  app::Core* core = nullptr;
  app::AppHandle app;

 private:
  std::future<Result<int>> loop_;
};

}  // namespace plappino::test
