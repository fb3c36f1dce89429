#include "recordings/command_line_paste.h"

#include "platform/front_application.h"
#include "platform/process_tree.h"
#include "store/terminal.h"

namespace plappino::recordings {

std::optional<std::string> command_line_paste_refusal() {
  const auto front = platform::frontmost_application();
  if (!front) return std::nullopt;
  // A window belonging to a process this program runs under receives its
  // output already, whatever kind of window it is (an editor's terminal
  // pane among them).
  if (platform::program_runs_under(front->pid)) return std::string(kFrontIsThisTerminalText);
  if (front->bundle_id && store::is_terminal(*front->bundle_id)) return std::string(kFrontIsATerminalText);
  return std::nullopt;
}

}  // namespace plappino::recordings
