// Entry point: the choice between the application and the command-line
// modes, and the application's start-up in its fixed order.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/account.h"
#include "app/app_handle.h"
#include "app/desktop_paste.h"
#include "app/mode.h"
#include "app/startup.h"
#include "app/windows.h"
#include "archive/command_line.h"
#include "base/guarded.h"
#include "base/version.h"
#include "platform/keychain.h"
#include "platform/selection_keeper.h"
#include "platform/single_instance.h"
#include "platform/sound_backend.h"
#include "recordings/file_dictation.h"
#include "server/api_client.h"
#include "shell/bridge.h"
#include "shell/desktop_module.h"
#include "shell/headless_shell.h"
#include "store/private_files.h"

namespace {

using namespace plappino;

// The name of the desktop's entries for the program (its autostart entry).
constexpr std::string_view kDesktopName = "plappino";

const char* sound_text(platform::SoundBackend backend) {
  if (backend == platform::SoundBackend::simulated) return "simuliert (PLAPPINO_SOUND_MACHINE)";
  return platform::sound_server_answers() ? "Tonserver des Rechners"
                                          : "Tonserver des Rechners, antwortet noch nicht (wird bei Bedarf gesucht)";
}

struct Desktop {
  shell::Shell* shell = nullptr;
  std::string why_none;  // empty where none was wanted
};

// The desktop when a display answers (and PLAPPINO_HEADLESS is not set);
// otherwise no shell: windows are headless state and a browser reaches the
// pages through the loopback bridge.
Desktop open_desktop(const shell::WebContent& content) {
  const char* headless = std::getenv("PLAPPINO_HEADLESS");
  if (headless && *headless && std::string_view(headless) != "0") return {};
  auto desktop = shell::open_desktop(content, kDesktopName);
  if (!desktop) panic("Plappino konnte nicht starten: " + desktop.error());
  if (!*desktop) return {nullptr, shell::why_no_desktop()};
  return {*desktop, {}};
}

int run_application() {
  // Chosen before anything touches sound: set-up puts back a ducked volume.
  const auto sound = platform::choose_sound_backend();
  // Before the records are read: with the desktop's keyring, an installed
  // program keeps its secrets there instead of in the records.
  (void)platform::use_system_keychain();
  const auto data_dir = app::begin_start_up();
  // A second launch shows the running instance's main window and ends,
  // before any step that would change that instance's state (its lowered
  // volume, its records) and before it opens the display. A launch while
  // the core or the shell is still being made (opening the desktop module
  // takes a while) is kept and answered once both are there: whichever of
  // the two sees the other's store shows the window.
  static std::atomic<shell::Shell*> running{nullptr};
  static std::atomic<app::Core*> running_core{nullptr};
  static std::atomic<bool> reopen_asked{false};
  const auto show_if_asked = [] {
    shell::Shell* shell = running.load();
    app::Core* core = running_core.load();
    if (!shell || !core || !reopen_asked.exchange(false)) return;
    const app::AppHandle handle{shell, core};
    shell->run_on_main([handle] { app::show_main_window(handle); });
  };
  auto instance = platform::SingleInstance::claim(data_dir, [show_if_asked] {
    reopen_asked = true;
    show_if_asked();
  });
  if (!instance) panic("Plappino konnte nicht starten: " + instance.error());
  if (!*instance) {
    std::puts("Plappino läuft schon; das laufende Programm wurde benachrichtigt.");
    return 0;
  }

  auto prepared = app::prepare_application(data_dir);
  const auto base = server::api_base();
  // Leaked on purpose: detached threads and tasks may use them until exit.
  auto& core = *new app::Core(std::move(prepared.install_store), server::build_api_client(base), prepared.settings);
  core.state.lock()->settings_stand_in = prepared.settings_stand_in;
  running_core = &core;

  auto context = app::build_context_on_own_thread();
  const Desktop desktop = open_desktop(context.web);
  const bool on_desktop = desktop.shell != nullptr;
  // Without windows, launch at login is still the desktop's autostart entry.
  shell::Shell& shell = on_desktop ? *desktop.shell
                                   : *new shell::HeadlessShell({
                                         .login_entry = shell::HeadlessOptions::LoginEntryKind::xdg_autostart,
                                         .login_entry_name = std::string(kDesktopName),
                                         .quit_on_exit_signals = true,
                                     });
  const app::AppHandle handle{&shell, &core};
  running = &shell;
  show_if_asked();

  std::string pages;
  std::unique_ptr<shell::Bridge> bridge;
  if (!on_desktop) {
    auto port = shell::bridge_port_from_environment();
    if (!port) panic("Plappino konnte nicht starten: " + port.error());
    auto attached = shell::attach_bridge(shell, context.web, {.port = port->value_or(0)});
    if (!attached) panic("Plappino konnte nicht starten: " + attached.error());
    bridge = std::move(*attached);
    pages = "  Hauptfenster: " + bridge->page_address("index.html") + "\n  Aufnahmeleiste: " +
            bridge->page_address("overlay.html") + "\n";
  }
  const std::string why_none = desktop.why_none.empty() ? "" : "  " + desktop.why_none + "\n";
  std::printf(
      "Plappino %s läuft%s.\n%s"
      "  Datenordner: %s\n  Server: %s\n  Erster Start: %s\n%s"
      "Beenden mit Strg+C.\n",
      std::string(kAppVersion).c_str(), on_desktop ? "" : " ohne Fenster", why_none.c_str(), prepared.data_dir.c_str(),
      base.c_str(), prepared.first_run ? "ja" : "nein", pages.c_str());
  std::printf("  Ton: %s\n", sound_text(sound));
  std::fflush(stdout);

  auto ended = app::run_application(handle, prepared.first_run);
  if (!ended) panic("Plappino konnte nicht starten: " + ended.error());
  return *ended;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any mode writes a file: what the program keeps is the person's alone.
  store::keep_new_files_private();
  const auto mode = app::choose_mode(std::vector<std::string>(argv, argv + argc));
  switch (mode.kind) {
    case app::ModeKind::archive_cli:
      return archive::archive_cli_main(mode.archive_args);
    case app::ModeKind::file_dictation:
      return recordings::dictate_file({.path = mode.file_path,
                                       .meeting = mode.meeting,
                                       .paste = mode.paste,
                                       .start_paste_on_desktop =
                                           [] { return app::start_paste_on_desktop(kDesktopName); }},
                                      app::print_quota_line);
    case app::ModeKind::selection_keeper:
      return platform::run_selection_keeper();
    case app::ModeKind::application:
      break;
  }
  int code = 101;
  // A failed start is a panic: the crash hook reports it first.
  run_guarded("main", [&code] { code = run_application(); });
  return code;
}
