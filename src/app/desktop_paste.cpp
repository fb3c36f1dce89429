#include "app/desktop_paste.h"

#include "app/paste_env.h"
#include "base/guarded.h"
#include "recordings/command_line_paste.h"
#include "shell/desktop_module.h"

namespace plappino::app {

std::expected<recordings::ClipboardResult, recordings::NoDesktop> paste_on_desktop(const std::string& text,
                                                                                   std::string_view app_name) {
  // No page is ever shown.
  const shell::WebContent no_pages;
  const auto desktop = shell::open_desktop(no_pages, app_name);
  if (!desktop) return recordings::ClipboardResult(fail(desktop.error()));
  if (!*desktop) return std::unexpected(recordings::NoDesktop{shell::why_no_desktop()});
  shell::Shell& shell = **desktop;

  recordings::ClipboardResult pasted = fail(std::string(recordings::kClipboardUnreachableText));
  GuardedThread paster;
  const auto ran = shell.run(
      [&]() -> Result<void> {
        paster = spawn_thread("file-paste", [&] {
          (void)run_guarded("paste", [&] {
            recordings::PasteEnv env = paste_env(shell);
            env.rule_front = recordings::command_line_front_rule;
            pasted = recordings::paste_text(text, true, env);
          });
          shell.request_exit(0);
        });
        return {};
      },
      nullptr);
  if (paster.joinable()) (void)paster.join();
  if (!ran) return recordings::ClipboardResult(fail(ran.error()));
  return pasted;
}

}  // namespace plappino::app
