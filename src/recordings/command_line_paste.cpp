#include "recordings/command_line_paste.h"

#include "platform/front_application.h"
#include "platform/process_tree.h"
#include "store/terminal.h"

namespace plappino::recordings {

FrontRule command_line_front_rule() {
  using Reach = FrontRule::Reach;
  const auto front = platform::frontmost_application();
  // No window: the paste says so itself.
  if (!front) return {};
  // A window belonging to a process this program runs under receives its
  // output already, whatever kind of window it is (an editor's terminal
  // pane among them).
  if (platform::program_runs_under(front->pid)) return {Reach::nothing, std::string(kFrontIsThisTerminalText)};
  if (front->bundle_id && store::is_terminal(*front->bundle_id))
    return {Reach::clipboard_only, std::string(kFrontIsATerminalText)};
  // A terminal is also known by what it does, whatever its class: it holds
  // the other side of a terminal device. A window whose process is not told
  // (or not ours to look at) could be a terminal of a class not in the
  // table: no key goes where it might become a command.
  const auto holds = platform::holds_a_terminal(front->pid);
  if (!holds) return {Reach::clipboard_only, std::string(kFrontUnknownText)};
  if (*holds) return {Reach::clipboard_only, std::string(kFrontIsATerminalText)};
  return {};
}

}  // namespace plappino::recordings
