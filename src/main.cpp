// Entry point: the choice between the application and the command-line
// modes, and the application's start-up in its fixed order.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/account.h"
#include "app/app_context.h"
#include "app/core.h"
#include "archive/command_line.h"
#include "audio/ducking.h"
#include "audio/input_devices.h"
#include "base/version.h"
#include "maintenance/crash_report.h"
#include "platform/accessibility.h"
#include "platform/keychain.h"
#include "platform/single_instance.h"
#include "platform/tccutil.h"
#include "recordings/file_dictation.h"
#include "server/api_client.h"
#include "shell/bridge.h"
#include "shell/headless_shell.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/seen_version.h"
#include "store/settings.h"

namespace {

using namespace plappino;

bool has_argument(const std::vector<std::string>& args, const char* option) {
  return std::ranges::find(args, option) != args.end();
}

// A first run is one where settings.json cannot even be looked at.
bool is_first_run(const std::filesystem::path& data_dir) {
  std::error_code error;
  const auto status = std::filesystem::status(data_dir / "settings.json", error);
  return error || !std::filesystem::exists(status);
}

void first_run_steps(const std::filesystem::path& data_dir, const store::Settings& settings) {
  (void)store::write_settings(data_dir, settings);
  store::write_seen_version(data_dir, kAppVersion);
  if (!platform::ax_is_process_trusted()) {
    (void)platform::run_tccutil({"reset", "Accessibility", std::string(app::kBundleIdentifier)});
    platform::ax_trust_with_prompt();
  }
}

void on_run_event(shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::exit:
      audio::restore_output_volume();
      break;
    case shell::RunEventKind::exit_requested:
      // Closing the last window keeps the program in the menu bar; only an
      // exit with a code (quit, restart) ends it.
      if (!event.exit_code) event.exit_prevented = true;
      break;
    case shell::RunEventKind::reopen:
      break;
  }
}

int run_application() {
  const auto data_dir = store::data_dir();
  const auto version = maintenance::os_version();
  maintenance::install_panic_hook(data_dir, version);

  auto install_store = store::open_store(data_dir);
  install_store.keychain = platform::in_app_bundle();
  const bool first_run = is_first_run(data_dir);
  auto settings = store::load_settings(data_dir);
  audio::restore_volume_at_start(data_dir);
  audio::set_preferred_mic(settings.mic);
  if (first_run) first_run_steps(data_dir, settings);

  const auto base = server::api_base();
  static app::Core& core = *new app::Core(std::move(install_store), server::build_api_client(base), settings);
  (void)core;

  shell::HeadlessShell shell;
  // A second launch shows this instance's main window and ends.
  auto instance = platform::SingleInstance::claim(data_dir, [&shell] {
    shell.run_on_main([&shell] {
      if (auto main_window = shell.window(shell::kMainWindow)) (void)main_window->show();
    });
  });
  if (!instance) {
    std::fprintf(stderr, "Plappino konnte nicht starten: %s\n", instance.error().c_str());
    return 1;
  }
  if (!*instance) {
    std::puts("Plappino läuft schon; das laufende Programm wurde benachrichtigt.");
    return 0;
  }
  auto context = app::build_app_context();
  auto port = shell::bridge_port_from_environment();
  if (!port) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  auto bridge = shell::attach_bridge(shell, context.web, {.port = port->value_or(0)});
  if (!bridge) {
    std::fprintf(stderr, "Plappino konnte nicht starten: %s\n", bridge.error().c_str());
    return 1;
  }
  std::printf(
      "Plappino %s läuft ohne Fenster.\n"
      "  Datenordner: %s\n  Server: %s\n  Erster Start: %s\n"
      "  Seiten-Brücke: %s (liefert bisher nur Stile und Bilder; die Seiten der Fenster fehlen noch)\n"
      "Beenden mit Strg+C.\n",
      std::string(kAppVersion).c_str(), data_dir.c_str(), base.c_str(), first_run ? "ja" : "nein",
      (*bridge)->page_address("style.css").c_str());
  std::fflush(stdout);

  auto ended = shell.run([] { return Result<void>{}; }, on_run_event);
  return ended ? *ended : 1;
}

// `--datei <path>` anywhere (an empty path when nothing follows), with
// `--meeting` and `--einfuegen` anywhere.
int run_file_dictation(const std::vector<std::string>& args) {
  recordings::FileDictationOptions options;
  const auto datei = std::find(args.begin() + 1, args.end(), "--datei");
  if (datei + 1 != args.end()) options.path = *(datei + 1);
  options.meeting = has_argument(args, "--meeting");
  options.paste = has_argument(args, "--einfuegen");
  return recordings::dictate_file(options, app::print_quota_line);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (auto archiv = std::ranges::find(args, "--archiv"); archiv != args.end())
    return archive::archive_cli_main({archiv + 1, args.end()});
  if (has_argument(args, "--datei")) return run_file_dictation(args);
  return run_application();
}
