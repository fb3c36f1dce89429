/*
 * Turns a call from a page into a checked run of a command's body. The name is looked up in the
 * table, the arguments are read in the order the table lists them, and the first that does not fit
 * ends the call with the shell's text before any body runs. The readers hand failures up unchanged
 * through PLAPPINO_TRY. An answer leaves through the responder, at once for inline commands and
 * for tasks when they end.
 */
#include "app/dispatcher.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/command_tasks.h"

namespace plappino::app {
namespace {

// An array of exactly `count` finite numbers.
std::optional<std::vector<double>> finite_numbers(const Json& item, std::size_t count) {
  if (!item.is_array() || item.size() != count) return std::nullopt;
  std::vector<double> numbers;
  for (const auto& number : item) {
    // The type is checked first because reading a string or null as a double would throw.
    if (!number.is_number() || !std::isfinite(number.get<double>())) return std::nullopt;
    numbers.push_back(number.get<double>());
  }
  return numbers;
}

// An empty array is valid and gives no rectangles; a single bad item refuses the whole list.
Result<std::vector<shell::LogicalRect>> read_rects(const shell::CommandCall& call, std::string_view name) {
  const Json* value = PLAPPINO_TRY(call.value_arg(name));
  // Needed although each item is checked, because a loop over an object would walk its values.
  if (!value->is_array()) return fail(call.invalid_argument(name));
  std::vector<shell::LogicalRect> rects;
  rects.reserve(value->size());
  for (const auto& item : *value) {
    const auto n = finite_numbers(item, 4);
    if (!n) return fail(call.invalid_argument(name));
    rects.push_back({(*n)[0], (*n)[1], (*n)[2], (*n)[3]});
  }
  return rects;
}

// The first four numbers are the rectangle, the fifth the corner radius. Anything but an array of
// five, null included, is refused.
Result<shell::RoundedRect> read_rounded_rect(const shell::CommandCall& call, std::string_view name) {
  const Json* value = PLAPPINO_TRY(call.value_arg(name));
  const auto n = finite_numbers(*value, 5);
  if (!n) return fail(call.invalid_argument(name));
  return shell::RoundedRect{{(*n)[0], (*n)[1], (*n)[2], (*n)[3]}, (*n)[4]};
}

// Only a missing argument gives none. One that is present has to be a string, so an explicit null
// is refused, unlike with a nullable string.
Result<std::optional<std::string>> read_optional_string(const shell::CommandCall& call, std::string_view name) {
  if (!call.args().is_object() || !call.args().contains(name)) return std::optional<std::string>();
  return std::optional<std::string>(PLAPPINO_TRY(call.string_arg(name)));
}

Result<CommandArgs::Value> read_arg(const shell::CommandCall& call, const ArgSpec& arg) {
  switch (arg.type) {
    case ArgType::string:
      return CommandArgs::Value(PLAPPINO_TRY(call.string_arg(arg.name)));
    case ArgType::boolean:
      return CommandArgs::Value(PLAPPINO_TRY(call.bool_arg(arg.name)));
    case ArgType::integer:
      return CommandArgs::Value(PLAPPINO_TRY(call.integer_arg(arg.name)));
    case ArgType::optional_string:
      return CommandArgs::Value(PLAPPINO_TRY(read_optional_string(call, arg.name)));
    case ArgType::nullable_string:
      return CommandArgs::Value(PLAPPINO_TRY(call.nullable_string_arg(arg.name)));
    case ArgType::settings: {
      const Json* value = PLAPPINO_TRY(call.value_arg(arg.name));
      // The reader's own message names a key; the page gets the shell's text.
      auto settings = store::settings_from_json(*value);
      if (!settings) return fail(call.invalid_argument(arg.name));
      return CommandArgs::Value(std::move(*settings));
    }
    case ArgType::rects:
      return CommandArgs::Value(PLAPPINO_TRY(read_rects(call, arg.name)));
    case ArgType::rounded_rect:
      return CommandArgs::Value(PLAPPINO_TRY(read_rounded_rect(call, arg.name)));
  }
  // Each known type has returned above; a new ArgType without a case of its own ends here as
  // invalid.
  return fail(call.invalid_argument(arg.name));
}

}  // namespace

// Compares exactly, case included: "Get_state" finds nothing and gives null.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

Result<CommandArgs> read_command_args(const CommandSpec& spec, const shell::CommandCall& call) {
  CommandArgs args;
  for (const auto& arg : spec.args) args.set(arg.name, PLAPPINO_TRY(read_arg(call, arg)));
  return args;
}

shell::Dispatch handle_invoke(const AppHandle& app, const shell::CommandCall& call, shell::Responder responder) {
  const CommandSpec* spec = find_command(call.name());
  // The responder is left unused here, since the shell answers unknown names itself.
  if (!spec) return shell::Dispatch::unknown_command;
  auto args = read_command_args(*spec, call);
  if (!args) {
    responder.reject(args.error());
    return shell::Dispatch::handled;
  }
  run_command(app, *spec, std::move(*args), std::move(responder));
  return shell::Dispatch::handled;
}

void run_command(const AppHandle& app, const CommandSpec& spec, CommandArgs args, shell::Responder responder) {
  // Runs on the caller's thread, so the answer is out before this function returns.
  if (spec.kind == CommandKind::inline_body) {
    responder.answer(spec.body(app, args));
    return;
  }
  // The task may outlive the caller's references, so it takes copies of the handle and the body
  // and owns the arguments.
  auto done = app.tasks().spawn_blocking(std::string(spec.name), [app, body = spec.body, args = std::move(args)] {
    // A quiet update waits while any command task runs.
    CommandTaskScope running;
    return body(app, args);
  });
  // Two results lie inside each other: the outer fails when the task itself died, the inner is
  // what the body returned, which may be a failure too.
  done.on_done([responder](const Result<Result<Json>>& ended) {
    if (!ended) {
      responder.reject(ended.error());
    } else {
      responder.answer(*ended);
    }
  });
}

}  // namespace plappino::app
