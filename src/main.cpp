// Entry point: the choice between the application and the command-line
// modes, and the application's start-up in its fixed order.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/account.h"
#include "app/app_handle.h"
#include "app/mode.h"
#include "app/startup.h"
#include "app/windows.h"
#include "archive/command_line.h"
#include "base/guarded.h"
#include "base/version.h"
#include "platform/single_instance.h"
#include "platform/sound_backend.h"
#include "platform/sound_machine.h"
#include "recordings/file_dictation.h"
#include "server/api_client.h"
#include "shell/bridge.h"
#include "shell/headless_shell.h"

namespace {

using namespace plappino;

const char* sound_text(platform::SoundBackend backend) {
  if (backend == platform::SoundBackend::pulse) return "Tonserver des Rechners";
  return std::getenv(platform::kSoundMachineEnv) ? "simuliert (PLAPPINO_SOUND_MACHINE)"
                                                 : "simuliert, kein Tonserver erreichbar";
}

int run_application() {
  // Chosen before anything touches sound: set-up puts back a ducked volume.
  const auto sound = platform::choose_sound_backend();
  auto prepared = app::prepare_application();
  const auto base = server::api_base();
  // Leaked on purpose: detached threads and tasks may use them until exit.
  auto& core = *new app::Core(std::move(prepared.install_store), server::build_api_client(base), prepared.settings);
  auto& shell = *new shell::HeadlessShell();
  const app::AppHandle handle{&shell, &core};

  // A second launch shows this instance's main window and ends.
  auto instance = platform::SingleInstance::claim(prepared.data_dir, [&shell, handle] {
    shell.run_on_main([handle] { app::show_main_window(handle); });
  });
  if (!instance) panic("Plappino konnte nicht starten: " + instance.error());
  if (!*instance) {
    std::puts("Plappino läuft schon; das laufende Programm wurde benachrichtigt.");
    return 0;
  }

  auto context = app::build_context_on_own_thread();
  auto port = shell::bridge_port_from_environment();
  if (!port) panic("Plappino konnte nicht starten: " + port.error());
  auto bridge = shell::attach_bridge(shell, context.web, {.port = port->value_or(0)});
  if (!bridge) panic("Plappino konnte nicht starten: " + bridge.error());
  std::printf(
      "Plappino %s läuft ohne Fenster.\n"
      "  Datenordner: %s\n  Server: %s\n  Erster Start: %s\n  Seiten-Brücke: %s\n"
      "Beenden mit Strg+C.\n",
      std::string(kAppVersion).c_str(), prepared.data_dir.c_str(), base.c_str(), prepared.first_run ? "ja" : "nein",
      (*bridge)->page_address("style.css").c_str());
  std::printf("  Ton: %s\n", sound_text(sound));
  std::fflush(stdout);

  auto ended = app::run_application(handle, prepared.first_run);
  if (!ended) panic("Plappino konnte nicht starten: " + ended.error());
  return *ended;
}

}  // namespace

int main(int argc, char** argv) {
  const auto mode = app::choose_mode(std::vector<std::string>(argv, argv + argc));
  switch (mode.kind) {
    case app::ModeKind::archive_cli:
      return archive::archive_cli_main(mode.archive_args);
    case app::ModeKind::file_dictation:
      return recordings::dictate_file({.path = mode.file_path, .meeting = mode.meeting, .paste = mode.paste},
                                      app::print_quota_line);
    case app::ModeKind::application:
      break;
  }
  int code = 101;
  // A failed start is a panic: the crash hook reports it first.
  run_guarded("main", [&code] { code = run_application(); });
  return code;
}
