// The program without windows against the stand-in as a process, as a
// local run starts them: it names the addresses of its two pages on its
// page bridge, and registers itself with the stand-in.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/subprocess.h"
#include "server/http_client.h"
#include "stand_in_process.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "support/eventually.h"

namespace plappino {
namespace {

using namespace std::chrono_literals;

class LocalRun : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!program_) return;
    program_->kill(SIGTERM);
    if (!program_->wait_for(30s)) program_->kill();
    if (HasFailure()) std::cerr << "Ausgabe des Programms:\n" << program_->out() << program_->err() << "\n";
  }

  void start_program(const std::string& server) {
    // A simulated sound machine: the test must not reach a sound server of the computer.
    std::ofstream(home_.path() / "machine.json")
        << R"({"devices": [{"name": "Testmikrofon", "uid": "mic-1", "input": 1, "output": 0, "defaultInput": true},)"
           R"( {"name": "Lautsprecher", "uid": "out-1", "input": 0, "output": 2, "defaultOutput": true}]})";
    std::vector<std::string> env = {"HOME=" + home_.path().string(),
                                    "XDG_RUNTIME_DIR=" + home_.path().string(),
                                    "VOXHAFEN_API=" + server,
                                    "PLAPPINO_HEADLESS=1",
                                    "PLAPPINO_SOUND_MACHINE=" + (home_.path() / "machine.json").string(),
                                    "PATH=" + std::string(std::getenv("PATH")),
                                    "LANG=C.UTF-8"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE};
    options.env = env;
    options.out = Output::capture;
    options.err = Output::capture;
    auto child = Child::start(options);
    ASSERT_TRUE(child) << child.error();
    program_.emplace(std::move(*child));
  }

  // The address printed after `label`, once the program has printed it.
  std::string printed_address(const std::string& label) {
    const auto line_after = [&]() -> std::string {
      const std::string& out = program_->out();
      const auto at = out.find("  " + label + ": ");
      if (at == std::string::npos) return "";
      const auto begin = at + label.size() + 4;
      const auto end = out.find('\n', begin);
      return end == std::string::npos ? "" : out.substr(begin, end - begin);
    };
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (line_after().empty() && std::chrono::steady_clock::now() < until)
      if (program_->wait_for(20ms)) break;
    return line_after();
  }

  store::TestFolder home_;
  std::optional<Child> program_;
};

TEST_F(LocalRun, WithoutWindowsTheProgramNamesBothPagesAndReachesTheStandIn) {
  store::TestFolder state;
  test::StandIn stand_in(state.path());
  ASSERT_NO_FATAL_FAILURE(start_program(stand_in.base()));

  const server::HttpClient http({});
  for (const auto& [label, page] : {std::pair{"Hauptfenster", "/index.html"}, std::pair{"Aufnahmeleiste", "/overlay.html"}}) {
    const std::string address = printed_address(label);
    // What follows the page's path carries the page's access.
    const std::string page_path = address.substr(0, address.find_first_of("?#"));
    EXPECT_TRUE(page_path.starts_with("http://127.0.0.1:") && page_path.ends_with(page)) << label << ": " << address;
    server::HttpRequest request;
    request.url = address;
    EXPECT_TRUE(http.send(request)) << "keine Antwort auf " << address;
  }

  // The account refresh at start registers the installation at the stand-in.
  EXPECT_TRUE(test_support::eventually(
      [&] {
        const Json saved = Json::parse(store::read_file(state / "state.json"), nullptr, false);
        return saved.is_object() && saved.contains("installs") && !saved["installs"].empty();
      },
      60s));
}

}  // namespace
}  // namespace plappino
