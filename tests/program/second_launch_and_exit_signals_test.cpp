// The built program as a person starts and ends it, without windows: a
// second launch only tells the running one, and the signals a session's
// end or Strg+C send end it with its exit steps, as its own Quit does.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio/ducking.h"
#include "base/subprocess.h"
#include "store/test_folder.h"

namespace plappino::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(home_.path() / "machine.json")
        << R"({"devices": [{"name": "Testmikrofon", "uid": "mic-1", "input": 1, "output": 0, "defaultInput": true},)"
           R"( {"name": "Lautsprecher", "uid": "out-1", "input": 0, "output": 2, "defaultOutput": true}]})";
  }
  void TearDown() override {
    if (running_) {
      running_->kill();
      if (HasFailure()) std::cerr << "Ausgabe des Programms:\n" << running_->out() << running_->err() << "\n";
    }
  }

  SpawnOptions launch() const {
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE};
    options.env = std::vector<std::string>{
        "HOME=" + home_.path().string(),
        "XDG_DATA_HOME=" + (home_.path() / ".local/share").string(),
        "XDG_CONFIG_HOME=" + (home_.path() / ".config").string(),
        "PLAPPINO_HEADLESS=1",
        "VOXHAFEN_API=http://127.0.0.1:9",
        "PLAPPINO_SOUND_MACHINE=" + (home_.path() / "machine.json").string(),
        "PATH=" + std::string(std::getenv("PATH")),
        "LANG=C.UTF-8",
        // Threads still running at the exit keep what they hold.
        "ASAN_OPTIONS=detect_leaks=0"};
    options.out = Output::capture;
    options.err = Output::capture;
    return options;
  }

  // Starts the program and waits until it names its data folder, which it
  // does once it holds its instance and its shell is made.
  fs::path start_running() {
    auto child = Child::start(launch());
    EXPECT_TRUE(child) << child.error();
    if (!child) return {};
    running_ = std::move(*child);
    constexpr std::string_view kLabel = "Datenordner: ";
    const auto named = [&] {
      const auto at = running_->out().find(kLabel);
      return at != std::string::npos && running_->out().find('\n', at) != std::string::npos;
    };
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!named() && std::chrono::steady_clock::now() < until) {
      if (running_->wait_for(100ms)) break;
    }
    EXPECT_TRUE(named()) << running_->out() << running_->err();
    if (!named()) return {};
    const std::string& out = running_->out();
    const auto start = out.find(kLabel) + kLabel.size();
    return out.substr(start, out.find('\n', start) - start);
  }

  store::TestFolder home_;
  std::optional<Child> running_;
};

TEST_F(ProgramRunTest, ASecondLaunchDuringADuckedDictationChangesNothing) {
  const fs::path data = start_running();
  ASSERT_FALSE(data.empty());
  // What the running program keeps while a dictation has the sound lowered.
  const std::string ducked = audio::ducked_json({"out-1", 0.8f, 0.24f});
  std::ofstream(data / "volume.json") << ducked;
  // Without these a launch that ran start-up's steps would write them as on
  // a first start; the running program keeps its settings in memory.
  fs::remove(data / "settings.json");
  fs::remove(data / "seen-version.txt");

  const auto second = run_process(launch(), 120s);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->status.code, 0) << second->out << second->err;
  EXPECT_NE(second->out.find("läuft schon"), std::string::npos) << second->out;
  EXPECT_EQ(read_whole(data / "volume.json"), ducked) << "the lowered volume was put back";
  EXPECT_FALSE(fs::exists(data / "settings.json")) << "the second launch wrote the settings";
  EXPECT_FALSE(fs::exists(data / "seen-version.txt"));
}

// A session's end may send its signal more than once, and a person presses
// Strg+C again when the first seems slow: the exit that runs ends with 0
// all the same.
TEST_F(ProgramRunTest, TheEndOfTheSessionAndStrgCQuitWithTheExitSteps) {
  struct Case {
    int signal;
    bool again_and_again;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGINT, true}}) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.again_and_again ? " again and again" : " once"));
    const fs::path data = start_running();
    ASSERT_FALSE(data.empty());
    std::ofstream(data / "volume.json") << audio::ducked_json({"out-1", 0.8f, 0.24f});

    running_->kill(c.signal);
    std::optional<ExitStatus> ended;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!ended && std::chrono::steady_clock::now() < until) {
      ended = running_->wait_for(c.again_and_again ? 2ms : 1s);
      if (!ended && c.again_and_again) running_->kill(c.signal);
    }
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(ended->signal, std::nullopt) << "ended by the signal";
    EXPECT_EQ(ended->code, 0) << running_->err();
    EXPECT_FALSE(fs::exists(data / "volume.json")) << "the lowered volume stayed lowered";
    running_.reset();
  }
}

}  // namespace
}  // namespace plappino::test
