#include "support/desktop_home.h"

#include <cstdlib>
#include <fstream>

namespace plappino::test {

namespace fs = std::filesystem;

fs::path desktop_data(const fs::path& home) { return home / ".local/share/plappino"; }

void prepare_desktop_home(const fs::path& home) {
  fs::create_directories(desktop_data(home));
  // Openbox holds Alt+Space for its window menu.
  std::ofstream(desktop_data(home) / "settings.json") << R"({"hotkey": "Control+Alt+KeyD"})";
  std::ofstream(home / "machine.json")
      << R"({"devices": [{"name": "Testmikrofon", "uid": "mic-1", "input": 1, "output": 0, "defaultInput": true,)"
         R"( "signal": {"kind": "tone", "frequency": 300, "amplitude": 0.3}},)"
         R"( {"name": "Lautsprecher", "uid": "out-1", "input": 0, "output": 2, "defaultOutput": true}]})";
}

std::vector<std::string> desktop_program_env(const fs::path& home, const std::string& server_base, const XSession& x,
                                             bool with_display) {
  std::vector<std::string> env = {x.bus_env(),
                                  "HOME=" + home.string(),
                                  "XDG_RUNTIME_DIR=" + home.string(),
                                  "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                  "VOXHAFEN_API=" + server_base,
                                  "PLAPPINO_SOUND_MACHINE=" + (home / "machine.json").string(),
                                  "PATH=" + std::string(std::getenv("PATH")),
                                  "LANG=C.UTF-8",
                                  // The toolkit and the web view keep allocations until exit by
                                  // design; the program's own leaks are looked for in other tests.
                                  "ASAN_OPTIONS=detect_leaks=0"};
  if (with_display) env.push_back(x.display_env());
  if (const char* value = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + value);
  return env;
}

}  // namespace plappino::test
