// The desktop's toolkit and web view live in a module the program opens
// only on a desktop: the program itself does not link them, and a run
// without a display never maps them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

// The program started with `display_env` on top of its own environment,
// once it has said how it runs (the first lines it prints).
std::optional<Child> start_and_wait_for_the_start_lines(const store::TestFolder& home, const test::FakeServer& server,
                                                        const std::vector<std::string>& display_env) {
  SpawnOptions options;
  options.argv = {PLAPPINO_EXECUTABLE};
  std::vector<std::string> env = {"HOME=" + home.path().string(), "VOXHAFEN_API=" + server.base(),
                                  "PLAPPINO_SOUND_MACHINE=" + (home.path() / "machine.json").string(),
                                  "PATH=" + std::string(std::getenv("PATH")), "LANG=C.UTF-8"};
  env.insert(env.end(), display_env.begin(), display_env.end());
  options.env = std::move(env);
  options.out = Output::capture;
  options.err = Output::capture;
  std::ofstream(home.path() / "machine.json")
      << R"({"devices": [{"name": "Testmikrofon", "uid": "mic-1", "input": 1, "output": 0, "defaultInput": true,)"
         R"( "signal": {"kind": "tone", "frequency": 300, "amplitude": 0.3}}]})";
  auto program = Child::start(options);
  if (!program) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (program->out().find("Datenordner") == std::string::npos && std::chrono::steady_clock::now() < until)
    if (program->wait_for(100ms)) break;
  return std::move(*program);
}

// An X display number nothing serves (no socket, no lock), from `first` on.
std::string unserved_display(int first) {
  for (int number = first;; ++number)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
        !fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
      return ":" + std::to_string(number);
}

// A display server that takes connections and never says a word: a socket
// that listens and is never read. `address` may start with a zero byte,
// for the abstract namespace, where X11 programs on Linux look first.
class MuteServer {
 public:
  explicit MuteServer(const std::string& address) : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (address.size() >= sizeof(where.sun_path)) return;
    std::memcpy(where.sun_path, address.data(), address.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    listening_ = socket_ >= 0 && ::bind(socket_, reinterpret_cast<const sockaddr*>(&where), length) == 0 &&
                 ::listen(socket_, 16) == 0;
  }
  ~MuteServer() {
    if (socket_ >= 0) ::close(socket_);
  }
  MuteServer(const MuteServer&) = delete;
  MuteServer& operator=(const MuteServer&) = delete;

  bool listening() const { return listening_; }

 private:
  int socket_;
  bool listening_ = false;
};

// Without windows the program says why: which display did not answer, or
// that none was named. A display that takes the connection and never
// answers is given up on too; the program runs on without windows.
TEST(ToolkitLoadingTest, ARunWithoutWindowsSaysWhy) {
  const std::string silent = unserved_display(470);
  // The abstract name may be held by another test's mute server: the next
  // number then.
  std::string mute_x;
  std::optional<MuteServer> x_server;
  for (int number = std::stoi(silent.substr(1)) + 1; number < 570 && !(x_server && x_server->listening()); ++number) {
    mute_x = unserved_display(number);
    x_server.emplace(std::string(1, '\0') + "/tmp/.X11-unix/X" + mute_x.substr(1));
  }
  ASSERT_TRUE(x_server->listening());
  const store::TestFolder sockets;
  const MuteServer wayland_server((sockets.path() / "wayland-stumm").string());
  ASSERT_TRUE(wayland_server.listening());
  struct Case {
    std::vector<std::string> env;
    std::string why;
  };
  const Case cases[] = {
      {{"DISPLAY=" + silent}, "Die X11-Anzeige „" + silent + "“ aus DISPLAY antwortet nicht."},
      {{"DISPLAY=" + silent, "WAYLAND_DISPLAY=wayland-keiner"},
       "Die X11-Anzeige „" + silent + "“ aus DISPLAY antwortet nicht."},
      {{"WAYLAND_DISPLAY=wayland-keiner"}, "Die Wayland-Anzeige „wayland-keiner“ aus WAYLAND_DISPLAY antwortet nicht."},
      {{}, "Weder DISPLAY noch WAYLAND_DISPLAY nennt eine Anzeige."},
      {{"DISPLAY=" + mute_x}, "Die X11-Anzeige „" + mute_x + "“ aus DISPLAY antwortet nicht."},
      {{"XDG_RUNTIME_DIR=" + sockets.path().string(), "WAYLAND_DISPLAY=wayland-stumm"},
       "Die Wayland-Anzeige „wayland-stumm“ aus WAYLAND_DISPLAY antwortet nicht."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    store::TestFolder home;
    test::FakeServer server;
    test::FakeTranscription fake{server};
    auto program = start_and_wait_for_the_start_lines(home, server, c.env);
    ASSERT_TRUE(program.has_value());
    const std::string out = program->out();
    EXPECT_NE(out.find("läuft ohne Fenster.\n  " + c.why + "\n"), std::string::npos) << out << program->err();
    program->kill(15);
    EXPECT_TRUE(program->wait_for(30s).has_value());
  }
}

TEST(ToolkitLoadingTest, ARunWithoutADisplayMapsNoToolkitLibrary) {
  store::TestFolder home;
  test::FakeServer server;
  test::FakeTranscription fake{server};
  auto program = start_and_wait_for_the_start_lines(home, server, {});
  ASSERT_TRUE(program.has_value());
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
