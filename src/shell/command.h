#pragma once
// One call of a named command from a page, and the one-shot answer to it.
//
// The shell reads arguments for the command handler so that missing or
// mistyped arguments are answered with the shell's own text naming the
// command and the argument; the handler answers through a Responder, from
// any thread, once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace plappino::shell {

// What reaches the caller: on success the answer value as compact JSON
// text, on failure the text the page shows unchanged.
struct CommandAnswer {
  bool ok = false;
  std::string body;
};
using AnswerSink = std::function<void(CommandAnswer)>;

// The answer as a page reads it: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string answer_json(bool ok, const std::string& body);

// The shell's own error texts.
std::string unknown_command_text(std::string_view command);
std::string missing_argument_text(std::string_view command, std::string_view argument);
std::string invalid_argument_text(std::string_view command, std::string_view argument);
std::string unanswered_command_text(std::string_view command);

class CommandCall {
 public:
  // `args` must be a JSON object for arguments to be found; anything else
  // reads as an object without members.
  CommandCall(std::string window, std::string name, std::shared_ptr<const Json> args);

  const std::string& window() const { return window_; }
  const std::string& name() const { return name_; }
  const Json& args() const { return *args_; }

  // Each fails with the shell's text when the member is missing or has
  // another JSON type.
  Result<std::string> string_arg(std::string_view key) const;
  Result<bool> bool_arg(std::string_view key) const;
  Result<std::int64_t> integer_arg(std::string_view key) const;
  // A string, or null (read as none); missing counts as missing.
  Result<std::optional<std::string>> nullable_string_arg(std::string_view key) const;
  // Any value that is present (null included), for records the handler
  // maps itself; a record that does not map is then `invalid_argument`.
  Result<const Json*> value_arg(std::string_view key) const;
  std::string invalid_argument(std::string_view key) const;

 private:
  std::string window_;
  std::string name_;
  std::shared_ptr<const Json> args_;
};

// A copyable handle to the answer of one call. The first answer counts;
// later ones are dropped. When the last copy goes away unanswered the call
// is answered with `unanswered_command_text`, so a body that died never
// leaves its page waiting.
class Responder {
 public:
  Responder(std::string command, AnswerSink sink);

  void resolve(const Json& value) const;
  void resolve_null() const;
  void reject(std::string text) const;
  // The value or the error text of a finished body.
  void answer(const Result<Json>& result) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What the command handler made of a call.
enum class Dispatch { handled, unknown_command };

// Runs on the main thread. Returns `unknown_command` (without touching the
// responder) for a name it does not know; the shell then answers with its
// own text. Every handled call is answered through the responder, at once
// or later from any thread.
using CommandHandler = std::function<Dispatch(const CommandCall& call, Responder responder)>;

}  // namespace plappino::shell
