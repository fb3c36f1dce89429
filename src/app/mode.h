#pragma once
// Which of its three programs the executable runs, chosen from the raw
// argument list before anything else starts.
#include <string>
#include <vector>

namespace plappino::app {

// `selection_keeper` is the program started again by itself to keep
// offering the clipboard it leaves behind (`platform/selection_keeper.h`).
enum class ModeKind { application, archive_cli, file_dictation, selection_keeper };

struct Mode {
  ModeKind kind = ModeKind::application;
  // The team-archive command line: every argument after the first "--archiv".
  std::vector<std::string> archive_args;
  // File dictation: the argument after the first "--datei" (empty when it
  // is the last one), and the two switches found anywhere.
  std::string file_path;
  bool meeting = false;
  bool paste = false;
};

// `args` as the process got them, the program path first. Options match
// whole arguments byte for byte; "--archiv" wins over "--datei" wherever
// either stands.
Mode choose_mode(const std::vector<std::string>& args);

}  // namespace plappino::app
