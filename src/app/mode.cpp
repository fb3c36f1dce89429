/*
 * Tests the argument list for three forms in turn and returns at the first hit; without one, the
 * default `Mode` starts the application.
 */
#include "app/mode.h"

#include <algorithm>

#include "platform/selection_keeper.h"

namespace plappino::app {

Mode choose_mode(const std::vector<std::string>& args) {
  Mode mode;
  // Exactly two arguments: with one more, the keeper's argument means nothing here.
  if (args.size() == 2 && args[1] == platform::kSelectionKeeperArgument) {
    mode.kind = ModeKind::selection_keeper;
    return mode;
  }
  // The program path is never an option.
  const auto first = args.empty() ? args.end() : args.begin() + 1;
  if (auto archive = std::find(first, args.end(), "--archiv"); archive != args.end()) {
    mode.kind = ModeKind::archive_cli;
    // Copied unread, so a later "--datei" or a second "--archiv" reaches the archive command line
    // as an ordinary argument.
    mode.archive_args.assign(archive + 1, args.end());
    return mode;
  }
  if (auto file = std::find(first, args.end(), "--datei"); file != args.end()) {
    mode.kind = ModeKind::file_dictation;
    if (file + 1 != args.end()) mode.file_path = *(file + 1);
    mode.meeting = std::find(first, args.end(), "--meeting") != args.end();
    mode.paste = std::find(first, args.end(), "--einfuegen") != args.end();
  }
  return mode;
}

}  // namespace plappino::app
