#include "app/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/dispatcher.h"
#include "app/maintenance.h"
#include "app/setup.h"
#include "app/shortcut.h"
#include "app/windows.h"
#include "audio/ducking.h"
#include "audio/input_devices.h"
#include "base/guarded.h"
#include "base/version.h"
#include "maintenance/crash_report.h"
#include "platform/accessibility.h"
#include "platform/keychain.h"
#include "platform/pasteboard.h"
#include "platform/tccutil.h"
#include "recordings/paste.h"
#include "store/data_dir_move.h"
#include "store/paths.h"
#include "store/private_files.h"
#include "store/seen_version.h"

namespace plappino::app {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

void first_run_steps(const std::filesystem::path& data_dir, const store::Settings& settings) {
  (void)store::write_settings(data_dir, settings);
  store::write_seen_version(data_dir, kAppVersion);
  if (!platform::ax_is_process_trusted()) {
    (void)platform::run_tccutil({"reset", "Accessibility", std::string(kBundleIdentifier)});
    platform::ax_trust_with_prompt();
  }
}

// A folder that cannot be moved stays in use where it is; the person learns
// why on standard error.
void move_old_data_dir_once() {
  const auto moved = store::move_old_data_dir();
  if (moved) return;
  std::fprintf(stderr,
               "Plappino: Der Datenordner ließ sich nicht nach %s verschieben (%s). Er bleibt in %s und wird "
               "dort weiter benutzt.\n",
               store::xdg_data_dir().c_str(), moved.error().c_str(), store::old_data_dir().c_str());
}

}  // namespace

bool is_first_run(const std::filesystem::path& data_dir) {
  struct stat info {};
  const auto path = data_dir / "settings.json";
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

std::filesystem::path begin_start_up() {
  // Before anything opens a file in the data folder.
  move_old_data_dir_once();
  auto data_dir = store::data_dir();
  const auto version = maintenance::os_version();
  maintenance::install_panic_hook(data_dir, version);
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  return data_dir;
}

Prepared prepare_application(const std::filesystem::path& data_dir) {
  Prepared prepared;
  prepared.data_dir = data_dir;
  store::tighten_data_folder(prepared.data_dir);
  prepared.install_store = store::open_store(prepared.data_dir);
  prepared.install_store.keychain = platform::in_app_bundle();
  prepared.first_run = is_first_run(prepared.data_dir);
  const auto stored = store::read_settings_or_why(prepared.data_dir);
  prepared.settings = stored.value_or(store::default_settings());
  prepared.settings_stand_in = !stored;
  audio::restore_volume_at_start(prepared.data_dir);
  audio::set_preferred_mic(prepared.settings.mic);
  if (prepared.first_run) first_run_steps(prepared.data_dir, prepared.settings);
  return prepared;
}

void on_main_window_close(shell::Shell& shell, const std::string& label, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::close_requested || label != shell::kMainWindow) return;
  event.prevent_close();
  if (auto window = shell.window(label)) (void)window->hide();
}

// A clipboard whose owner was still sending it at the last paste goes back
// before the program hands its clipboard on as it ends, within as long as
// the keeper that takes it over is given; what could not be kept is said
// where the program was started.
void finish_previous_clipboard() {
  constexpr std::chrono::seconds kPreviousAtEnd{15};
  const auto how = platform::finish_pasteboard_coming(kPreviousAtEnd);
  const std::string_view lost = how ? recordings::late_previous_lost(*how) : std::string_view();
  if (!lost.empty()) std::fprintf(stderr, "Plappino: %.*s\n", static_cast<int>(lost.size()), lost.data());
}

void on_run_event(const AppHandle& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::exit:
      note_event_loop_ended();
      finish_previous_clipboard();
      audio::restore_output_volume();
      break;
    case shell::RunEventKind::exit_requested:
      // Closing the last window keeps the program in the menu bar; only an
      // exit with a code (quit, restart) ends it.
      if (!event.exit_code) event.prevent_exit();
      break;
    case shell::RunEventKind::reopen:
      show_main_window(app);
      break;
  }
}

Result<int> run_application(const AppHandle& app, bool first_run) {
  shell::Shell& shell = *app.shell;
  shell.set_window_event_handler([&shell](const std::string& label, shell::WindowEvent& event) {
    on_main_window_close(shell, label, event);
  });
  shell.set_shortcut_handler([app](const shell::Shortcut& shortcut, shell::ShortcutEvent event, shell::KeyTime at) {
    on_shortcut(app, shortcut, event, at);
  });
  shell.set_command_handler([app](const shell::CommandCall& call, shell::Responder responder) {
    return handle_invoke(app, call, std::move(responder));
  });
  return shell.run([app, first_run] { return setup(app, first_run); },
                   [app](shell::RunEvent& event) { on_run_event(app, event); });
}

AppContext build_context_on_own_thread() {
  std::optional<AppContext> context;
  auto builder = spawn_thread_with_stack("app-context", kContextStackBytes, [&context] { context = build_app_context(); });
  if (!builder.join() || !context) {
    std::fputs("Plappino: Der Anwendungskontext ließ sich nicht bauen.\n", stderr);
    std::exit(101);
  }
  return std::move(*context);
}

}  // namespace plappino::app
