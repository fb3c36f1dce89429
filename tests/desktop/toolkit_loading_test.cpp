// The desktop's toolkit and web view live in a module the program opens
// only on a desktop: the program itself does not link them, and a run
// without a display never maps them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/subprocess.h"
#include "store/test_folder.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"

namespace plappino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kToolkitLibraries[] = {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcore",
                                             "libayatana-appindicator", "libXtst"};

TEST(ToolkitLoadingTest, TheProgramLinksNoToolkitAndItsModuleLiesBesideIt) {
  auto linked = run_process(
      [] {
        SpawnOptions o;
        o.argv = {"ldd", PLAPPINO_EXECUTABLE};
        o.out = Output::capture;
        return o;
      }(),
      60s);
  ASSERT_TRUE(linked.has_value() && linked->status.success());
  for (const char* library : kToolkitLibraries) EXPECT_EQ(linked->out.find(library), std::string::npos) << library;
  EXPECT_TRUE(fs::exists(fs::path(PLAPPINO_EXECUTABLE).parent_path() / "plappino-desktop.so"));
}

TEST(ToolkitLoadingTest, ARunWithoutADisplayMapsNoToolkitLibrary) {
  store::TestFolder home;
  test::FakeServer server;
  test::FakeTranscription fake{server};
  SpawnOptions options;
  options.argv = {PLAPPINO_EXECUTABLE};
  options.env = {"HOME=" + home.path().string(), "VOXHAFEN_API=" + server.base(),
                 "PLAPPINO_SOUND_MACHINE=" + (home.path() / "machine.json").string(),
                 "PATH=" + std::string(std::getenv("PATH")), "LANG=C.UTF-8"};
  options.out = Output::capture;
  options.err = Output::capture;
  std::ofstream(home.path() / "machine.json")
      << R"({"devices": [{"name": "Testmikrofon", "uid": "mic-1", "input": 1, "output": 0, "defaultInput": true,)"
         R"( "signal": {"kind": "tone", "frequency": 300, "amplitude": 0.3}}]})";
  auto program = Child::start(options);
  ASSERT_TRUE(program.has_value()) << program.error();
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (program->out().find("ohne Fenster") == std::string::npos && std::chrono::steady_clock::now() < until)
    if (program->wait_for(100ms)) break;
  ASSERT_NE(program->out().find("ohne Fenster"), std::string::npos) << program->out() << program->err();

  std::ifstream maps("/proc/" + std::to_string(program->pid()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  ASSERT_NE(mapped.find("libc.so"), std::string::npos) << "the map is readable";
  for (const char* library : kToolkitLibraries) EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  EXPECT_EQ(mapped.find("plappino-desktop.so"), std::string::npos);
  program->kill(15);
  EXPECT_TRUE(program->wait_for(30s).has_value());
}

}  // namespace
}  // namespace plappino
