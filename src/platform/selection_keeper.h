#pragma once
// On X11 a selection (the clipboard, PRIMARY) lives in the program that
// owns it: when the program ends, what it offered is gone. What the program
// still offers as it ends (the person's clipboard put back after a paste)
// is handed to a small process of its own, this executable started again
// in a hidden mode, which offers it on until another program takes the
// selection, as clipboard tools do. It holds nothing but the forms it was
// given, and ends once it owns none of the selections.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_services.h"

namespace plappino::platform {

// The argument, alone after the program's path, that starts the keeper.
inline constexpr std::string_view kSelectionKeeperArgument = "--auswahl-halten";

struct HeldSelection {
  std::string selection;  // "CLIPBOARD" or "PRIMARY"
  // The window that owns it now: the keeper takes it over only from there,
  // never from a program that took the selection meanwhile.
  unsigned long owner = 0;
  // Served as they came; the program's own text in every text form not
  // among them.
  ClipboardContents forms;
};

// Starts the keeper (`program`, this program when empty) with the
// selections; true once it holds them (or found them taken by another
// program meanwhile), false when it did not answer within a few seconds.
bool hand_selections_to_keeper(const std::vector<HeldSelection>& selections, const std::filesystem::path& program = {});

// The keeper's own run: reads the selections from standard input, takes
// them over and serves them. The process's exit code.
int run_selection_keeper();

}  // namespace plappino::platform
