#pragma once
// The archive tool of `plappino --archiv <subcommand>`: one operation on the
// command line's own membership (archive-cli.json) and installation
// (install-cli.json), without any of the application's start-up.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/membership.h"
#include "archive/upload.h"
#include "base/result.h"
#include "server/api_client.h"
#include "store/record_store.h"

namespace plappino::archive {

inline constexpr std::string_view kArchiveUsage =
    "plappino --archiv anmelden <mail> | status | einschalten | code | koppeln <code> | hochladen";

struct CliContext {
  // Every argument after the first "--archiv".
  std::vector<std::string> args;
  const server::ApiClient* client = nullptr;
  const store::StoreDescriptor* install_store = nullptr;
  ArchiveStore archive;
  std::filesystem::path data_dir;
  // Asks for the mailed code (on standard error, no line break).
  std::function<void(std::string_view)> prompt;
  // One line of standard input without its line break, or the system's text.
  std::function<Result<std::string>()> read_line;
  SlackPoster slack = post_to_slack;
  ArchiveLog log = log_to_stderr;
};

// The text to print, or the error text.
Result<std::string> run_archive_cli(const CliContext& context);

// Start-up's part: builds the context for this machine, runs the tool, prints
// the result on standard output (or "archiv: " and the error on standard
// error) and gives the exit code.
int archive_cli_main(std::vector<std::string> args);

}  // namespace plappino::archive
