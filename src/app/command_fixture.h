#pragma once
// What command tests share: a temporary HOME, a Core, the headless shell
// (not running: inline bodies run on the test's thread) and a manual
// runtime for task bodies, with a call helper that gives the answer.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/test_home.h"
#include "base/clock.h"
#include "base/runtime.h"
#include "platform/open_command.h"
#include "server/api_client.h"
#include "shell/headless_shell.h"
#include "store/record_store.h"

namespace plappino::app {

class CommandFixture {
 public:
  // The test answers the file dialogs, unless it plays the program without
  // windows, where nobody can.
  explicit CommandFixture(bool tests_answer_dialogs = true)
      : runtime_(clock_),
        shell_(shell_options(tests_answer_dialogs)),
        core_(store::open_store(home_.data_dir()), server::build_api_client("http://127.0.0.1:9"), store::Settings{}) {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
  }
  ~CommandFixture() {
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
  }

  AppHandle app() { return {&shell_, &core_, &runtime_}; }

  // Made once HOME is the test's, which the launch-at-login entry follows.
  static shell::HeadlessOptions shell_options(bool tests_answer_dialogs) {
    shell::HeadlessOptions options;
    options.tests_answer_dialogs = tests_answer_dialogs;
    return options;
  }

  // The answer of one call; task bodies run before it is read. None when
  // the name is not in the table.
  std::optional<shell::CommandAnswer> call(std::string_view name, const Json& args = Json::object()) {
    std::optional<shell::CommandAnswer> answer;
    auto sink = [&answer](shell::CommandAnswer a) { answer = std::move(a); };
    shell::CommandCall call("main", std::string(name), std::make_shared<const Json>(args));
    shell::Responder responder(std::string(name), sink);
    if (handle_invoke(app(), call, responder) == shell::Dispatch::unknown_command) return std::nullopt;
    runtime_.run_pending();
    return answer;
  }

  // The answer's value, or a JSON string "ERROR: <text>" for a failure, so
  // a test compares one thing.
  Json result(std::string_view name, const Json& args = Json::object()) {
    const auto answer = call(name, args);
    if (!answer) return "UNKNOWN";
    if (!answer->ok) return "ERROR: " + answer->body;
    return Json::parse(answer->body);
  }

  TestHome home_;
  FakeClock clock_;
  ManualRuntime runtime_;
  shell::HeadlessShell shell_;
  Core core_;
};

}  // namespace plappino::app
