#pragma once
// The one command handler of both pages: every command in one table with
// its kind (inline on the main thread, or a task on the runtime's blocking
// side) and its arguments. A call's arguments are read and checked against the table
// before its body runs; a missing or mistyped one is answered with the
// shell's text and nothing runs.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_handle.h"
#include "app/slots.h"
#include "base/json.h"
#include "base/result.h"
#include "shell/command.h"
#include "shell/shell.h"
#include "store/settings.h"

namespace plappino::app {

// A task body may block (server requests, child processes, the wait for
// the browser's callback), so it runs on the runtime's blocking side and
// never holds a thread that timers and other tasks need.
enum class CommandKind { inline_body, task };

enum class ArgType {
  string,
  boolean,
  integer,
  optional_string,  // missing: none; present: a string
  nullable_string,  // a string or null; missing is missing
  settings,         // the `Settings` record
  rects,            // an array of arrays of four finite numbers: left, top, width, height
  rounded_rect,     // an array of five finite numbers: left, top, width, height, corner radius
};

struct ArgSpec {
  std::string_view name;
  ArgType type;
};

// The arguments of one call, read and checked against the table: each
// accessor is only asked for an argument of its own type.
class CommandArgs {
 public:
  using Value = std::variant<std::string, bool, std::int64_t, std::optional<std::string>, store::Settings,
                             std::vector<shell::LogicalRect>, shell::RoundedRect>;

  void set(std::string_view name, Value value) { values_.insert_or_assign(std::string(name), std::move(value)); }

  const std::string& text(std::string_view name) const { return get<std::string>(name); }
  bool flag(std::string_view name) const { return get<bool>(name); }
  std::int64_t integer(std::string_view name) const { return get<std::int64_t>(name); }
  const std::optional<std::string>& optional_text(std::string_view name) const {
    return get<std::optional<std::string>>(name);
  }
  const store::Settings& settings(std::string_view name) const { return get<store::Settings>(name); }
  const std::vector<shell::LogicalRect>& rects(std::string_view name) const {
    return get<std::vector<shell::LogicalRect>>(name);
  }
  const shell::RoundedRect& rounded_rect(std::string_view name) const { return get<shell::RoundedRect>(name); }

 private:
  template <class T>
  const T& get(std::string_view name) const {
    return std::get<T>(values_.find(name)->second);
  }
  std::map<std::string, Value, std::less<>> values_;
};

using CommandBody = std::function<Result<Json>(const AppHandle& app, const CommandArgs& args)>;

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgSpec> args;
  CommandBody body;
};

// Every command of both pages.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// The arguments of `call` as `spec` wants them, or the shell's text naming
// the first missing or mistyped one.
Result<CommandArgs> read_command_args(const CommandSpec& spec, const shell::CommandCall& call);

// The shell's command handler: finds the command, reads its arguments and
// runs its body with `run_command`; a name outside the table is left to the
// shell.
shell::Dispatch handle_invoke(const AppHandle& app, const shell::CommandCall& call, shell::Responder responder);

// Runs `spec`'s body with checked `args`: inline, answering before it
// returns, or as a task on the blocking side, answering when it ends (a body
// that died answers kTaskDiedText).
void run_command(const AppHandle& app, const CommandSpec& spec, CommandArgs args, shell::Responder responder);

}  // namespace plappino::app
