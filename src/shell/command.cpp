/*
 * Gives commands typed access to their JSON arguments and sees to it that each call is answered
 * once. CommandCall turns a missing or unsuitable field into a German message that names command
 * and argument. Copies of a Responder share one State, which passes only the first answer to the
 * sink and sends an error itself if none came.
 */
#include "shell/command.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace plappino::shell {

// On success `body` must already be JSON, as it is inserted unescaped: "null" gives
// {"ok":true,"value":null}. On failure it is plain text; it gets escaped, and invalid UTF-8 is
// replaced instead of throwing.
std::string answer_json(bool ok, const std::string& body) {
  if (ok) return R"({"ok":true,"value":)" + body + "}";
  return nlohmann::ordered_json{{"ok", false}, {"error", body}}.dump(-1, ' ', false,
                                                                nlohmann::json::error_handler_t::replace);
}

std::string unknown_command_text(std::string_view command) {
  return "Unbekannter Befehl „" + std::string(command) + "“.";
}

std::string missing_argument_text(std::string_view command, std::string_view argument) {
  return "Befehl „" + std::string(command) + "“: Angabe „" + std::string(argument) + "“ fehlt.";
}

std::string invalid_argument_text(std::string_view command, std::string_view argument) {
  return "Befehl „" + std::string(command) + "“: Angabe „" + std::string(argument) + "“ ist ungültig.";
}

std::string unanswered_command_text(std::string_view command) {
  return "Befehl „" + std::string(command) + "“ ist ohne Antwort abgebrochen.";
}

CommandCall::CommandCall(std::string window, std::string name, std::shared_ptr<const Json> args)
    : window_(std::move(window)), name_(std::move(name)), args_(std::move(args)) {
  // Without arguments an empty object stands in, so lookups report an absent field instead of
  // meeting a null pointer.
  if (!args_) args_ = std::make_shared<const Json>(Json::object());
}

namespace {

template <class T>
Result<T> field_or_error(Field<T> field, const CommandCall& call, std::string_view key) {
  if (field) return std::move(*field);
  if (field.error() == FieldError::absent) return fail(missing_argument_text(call.name(), key));
  return fail(invalid_argument_text(call.name(), key));
}

}  // namespace

Result<std::string> CommandCall::string_arg(std::string_view key) const {
  return field_or_error(get_string(args(), key), *this, key);
}

Result<bool> CommandCall::bool_arg(std::string_view key) const {
  return field_or_error(get_bool(args(), key), *this, key);
}

Result<std::int64_t> CommandCall::integer_arg(std::string_view key) const {
  return field_or_error(get_i64(args(), key), *this, key);
}

Result<std::optional<std::string>> CommandCall::nullable_string_arg(std::string_view key) const {
  auto field = get_string(args(), key);
  // Only an explicit null gives the empty optional; a missing key is still an error.
  if (!field && field.error() == FieldError::null) return std::optional<std::string>();
  auto value = PLAPPINO_TRY(field_or_error(std::move(field), *this, key));
  return std::optional<std::string>(std::move(value));
}

Result<const Json*> CommandCall::value_arg(std::string_view key) const {
  auto field = get_value(args(), key);
  // Here null is a value like any other. The pointer leads into the call's arguments and must not
  // outlive them.
  if (!field && field.error() == FieldError::null) return &*args().find(key);
  return field_or_error(std::move(field), *this, key);
}

std::string CommandCall::invalid_argument(std::string_view key) const { return invalid_argument_text(name_, key); }

struct Responder::State {
  std::string command;
  AnswerSink sink;
  std::once_flag once;
  bool answered = false;
  std::mutex mutex;

  void deliver(CommandAnswer answer) {
    // Later answers are dropped, also when two threads answer at once.
    std::call_once(once, [&] {
      {
        std::scoped_lock lock(mutex);
        answered = true;
      }
      // Runs after the lock is released, so the sink may call answered() without a deadlock.
      if (sink) sink(std::move(answer));
    });
  }

  // Runs when the last Responder copy is gone; after an earlier answer it does nothing.
  ~State() { deliver({false, unanswered_command_text(command)}); }
};

Responder::Responder(std::string command, AnswerSink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
}

void Responder::resolve(const Json& value) const { state_->deliver({true, write_compact(value)}); }

void Responder::resolve_null() const { state_->deliver({true, "null"}); }

void Responder::reject(std::string text) const { state_->deliver({false, std::move(text)}); }

void Responder::answer(const Result<Json>& result) const {
  if (result) {
    resolve(*result);
  } else {
    reject(result.error());
  }
}

bool Responder::answered() const {
  std::scoped_lock lock(state_->mutex);
  return state_->answered;
}

}  // namespace plappino::shell
