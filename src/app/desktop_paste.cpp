#include "app/desktop_paste.h"

#include <chrono>
#include <future>
#include <memory>

#include "app/paste_env.h"
#include "base/guarded.h"
#include "platform/pasteboard.h"
#include "recordings/command_line_paste.h"
#include "shell/desktop_module.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;

// Longer than the reader gives an owner for all of its clipboard.
constexpr std::chrono::seconds kPreviousWait{30};

// Pastes on the paster thread while the main thread runs the loop; the run
// ends once what the clipboard held is back, or given up.
recordings::ClipboardResult paste_with_loop(shell::Shell& shell, const std::string& text) {
  recordings::ClipboardResult pasted = fail(std::string(recordings::kClipboardUnreachableText));
  GuardedThread paster;
  const auto ran = shell.run(
      [&]() -> Result<void> {
        paster = spawn_thread("file-paste", [&] {
          (void)run_guarded("paste", [&] {
            // Told once, possibly after the wait gave up.
            auto came = std::make_shared<std::promise<std::string_view>>();
            auto back = came->get_future();
            recordings::PasteEnv env = paste_env(shell);
            env.rule_front = recordings::command_line_front_rule;
            env.previous_came = [came](std::string_view lost) { came->set_value(lost); };
            pasted = recordings::paste_text(text, true, env);
            if (!pasted || !pasted->previous_coming) return;
            // A picture on its way is waited for; an owner that sent nothing
            // while the paste went on is not worth the terminal's time.
            const auto wait = platform::pasteboard_coming_begun() ? kPreviousWait : 0s;
            if (back.wait_for(wait) == std::future_status::ready) {
              pasted->previous_lost = back.get();
              return;
            }
            platform::forget_pasteboard_coming();
            pasted->previous_lost = recordings::kPreviousNotKeptText;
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

}  // namespace

recordings::DesktopPaste start_paste_on_desktop(std::string_view app_name) {
  // No page is ever shown.
  const shell::WebContent no_pages;
  const auto desktop = shell::open_desktop(no_pages, app_name);
  if (!desktop) {
    return [why = desktop.error()](const std::string&) -> std::expected<recordings::ClipboardResult, recordings::NoDesktop> {
      return recordings::ClipboardResult(fail(why));
    };
  }
  if (!*desktop) {
    return [why = shell::why_no_desktop()](const std::string&)
               -> std::expected<recordings::ClipboardResult, recordings::NoDesktop> {
      return std::unexpected(recordings::NoDesktop{why});
    };
  }
  platform::read_pasteboard_ahead();
  shell::Shell* shell = *desktop;
  return [shell](const std::string& text) -> std::expected<recordings::ClipboardResult, recordings::NoDesktop> {
    return paste_with_loop(*shell, text);
  };
}

}  // namespace plappino::app
