/*
 * Checks the command table, the reading of arguments and the two ways a body runs. Most tests send
 * calls by name through CommandFixture, which gives no answer for a name left to the shell; others
 * build a call or a command by hand to look at one step alone. Tasks of the fixture wait until its
 * runtime is run, which lets a test see the time before their answer. One test uses real threads
 * instead, to show that a waiting body leaves the timers free.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>

#include "app/command_fixture.h"
#include "app/command_tasks.h"

namespace plappino::app {
namespace {

// A valid value of each argument type, to reach a body.
Json sample_value(ArgType type) {
  // The smallest values that pass the reading: null for a nullable string, an empty object for the
  // settings, an empty list of rectangles.
  switch (type) {
    case ArgType::string: return "x";
    case ArgType::boolean: return false;
    case ArgType::integer: return 1;
    case ArgType::optional_string: return "x";
    case ArgType::nullable_string: return nullptr;
    case ArgType::settings: return Json::object();
    case ArgType::rects: return Json::array();
    case ArgType::rounded_rect: return {0, 0, 1, 1, 0};
  }
  return nullptr;
}

// Compares the whole list in order, so a command that is added, moved, doubled or dropped fails
// here until the list is changed with it.
TEST(DispatcherTest, EveryCommandOfBothPagesIsInTheTableOnce) {
  const std::vector<std::string> names = {
      "get_state", "save_settings", "set_autostart", "list_mics", "copy_text", "retry_now", "open_help",
      "pause_hotkey", "bar_buttons", "share_protocol_now", "check_updates", "rename_speaker",
      "ask_paste_permission", "use_original", "toggle_formulate", "bar_control", "toggle_meeting",
      "list_meetings", "get_meeting", "delete_recording", "retry_recording", "keep_audio", "export_meeting",
      "share_protocol_stop", "meeting_notice", "clear_history", "calendar_state", "open_archive",
      "account_skip_relogin", "team_archive_settings", "team_archive_forget", "team_archive_open_web",
      "open_konto", "open_neuigkeiten", "open_review_page", "open_legal", "word_suggestions",
      "import_dragon_words", "rewrite_protocol", "share_protocol_to", "calendar_connect", "calendar_disconnect",
      "account_state", "account_login", "account_verify", "account_logout", "account_delete", "account_google",
      "account_microsoft", "refresh_quota", "team_archive_state", "team_archive_enable", "team_archive_join",
      "team_archive_pair", "team_archive_mail", "team_archive_team_slack", "whats_new", "send_review",
      "send_support"};
  std::vector<std::string> in_table;
  for (const auto& spec : command_table()) in_table.emplace_back(spec.name);
  EXPECT_EQ(in_table, names);
}

TEST(DispatcherTest, ANameOutsideTheTableIsLeftToTheShell) {
  CommandFixture f;
  // The first name differs from a real command only in its capital letter.
  EXPECT_FALSE(f.call("Get_state"));
  EXPECT_FALSE(f.call("delete_everything"));
}

TEST(DispatcherTest, MissingOrMistypedArgumentsGetTheShellsTextAndRunNothing) {
  CommandFixture f;
  struct Case {
    const char* command;
    Json args;
    std::string text;
  };
  // The expected texts come from the shell's own functions, so the cases pin which command and
  // argument are named and not the wording.
  const auto missing = [](const char* c, const char* a) { return shell::missing_argument_text(c, a); };
  const auto invalid = [](const char* c, const char* a) { return shell::invalid_argument_text(c, a); };
  // Arguments are read in the table's order, so each case gives valid values up to the one it
  // tests: `bar_buttons` needs a good `state` before `rects` is looked at, and both before `pill`.
  // The flat list 1, 2, 3, 4 fails because its items are numbers and not arrays of four; a rating
  // of 4.5 fails because it is not an integer.
  const std::vector<Case> cases = {
      {"save_settings", Json::object(), missing("save_settings", "settings")},
      {"save_settings", {{"settings", nullptr}}, invalid("save_settings", "settings")},
      {"save_settings", {{"settings", {{"history", "ja"}}}}, invalid("save_settings", "settings")},
      {"save_settings", {{"settings", {{"archiveDays", -1}}}}, invalid("save_settings", "settings")},
      {"copy_text", {{"text", 5}}, invalid("copy_text", "text")},
      {"set_autostart", {{"on", "true"}}, invalid("set_autostart", "on")},
      {"pause_hotkey", {{"pause", nullptr}}, invalid("pause_hotkey", "pause")},
      {"bar_buttons", Json::object(), missing("bar_buttons", "state")},
      {"bar_buttons", {{"state", "1"}}, invalid("bar_buttons", "state")},
      {"bar_buttons", {{"state", 1}}, missing("bar_buttons", "rects")},
      {"bar_buttons", {{"state", 1}, {"rects", {1, 2, 3, 4}}}, invalid("bar_buttons", "rects")},
      {"bar_buttons", {{"state", 1}, {"rects", {{1, 2, 3}}}}, invalid("bar_buttons", "rects")},
      {"bar_buttons", {{"state", 1}, {"rects", {{1, 2, 3, "4"}}}}, invalid("bar_buttons", "rects")},
      {"bar_buttons", {{"state", 1}, {"rects", {{1, 2, 3, 4, 5}}}}, invalid("bar_buttons", "rects")},
      {"bar_buttons", {{"state", 1}, {"rects", Json::object()}}, invalid("bar_buttons", "rects")},
      {"bar_buttons", {{"state", 1}, {"rects", Json::array()}}, missing("bar_buttons", "pill")},
      {"bar_buttons", {{"state", 1}, {"rects", Json::array()}, {"pill", {1, 2, 3, 4}}}, invalid("bar_buttons", "pill")},
      {"bar_buttons", {{"state", 1}, {"rects", Json::array()}, {"pill", {1, 2, 3, 4, "5"}}},
       invalid("bar_buttons", "pill")},
      {"bar_buttons", {{"state", 1}, {"rects", Json::array()}, {"pill", nullptr}}, invalid("bar_buttons", "pill")},
      {"bar_control", {{"id", "x"}}, missing("bar_control", "action")},
      {"bar_control", {{"action", "discard"}, {"id", 7}}, invalid("bar_control", "id")},
      {"bar_control", {{"action", "discard"}, {"id", nullptr}}, invalid("bar_control", "id")},
      {"rename_speaker", {{"id", "1-a"}, {"label", "Sprecher 1"}}, missing("rename_speaker", "name")},
      {"team_archive_settings", {{"shareMeetings", true}, {"dictations", false}},
       missing("team_archive_settings", "slackUrl")},
      {"team_archive_settings", {{"shareMeetings", true}, {"dictations", false}, {"slackUrl", 3}},
       invalid("team_archive_settings", "slackUrl")},
      {"send_review",
       {{"rating", 4.5}, {"text", "t"}, {"publish", false}, {"name", ""}, {"role", ""}, {"city", ""}, {"email", ""}},
       invalid("send_review", "rating")},
      {"account_verify", {{"requestId", "r"}}, missing("account_verify", "code")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const auto answer = f.call(c.command, c.args);
    // An answer is there at once even for commands that run as tasks, because the refusal comes
    // before a task is started.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body, c.text);
  }
}

// Only reads the arguments; no body runs. The two types differ in what may stand for nothing: `id`
// may be missing but not null, `slackUrl` may be null but not missing, as the refused cases above
// show.
TEST(DispatcherTest, OptionalAndNullableArgumentsMayBeLeftOut) {
  const auto* control = find_command("bar_control");
  ASSERT_TRUE(control);
  shell::CommandCall without_id("overlay", "bar_control", std::make_shared<const Json>(Json{{"action", "pause"}}));
  auto args = read_command_args(*control, without_id);
  ASSERT_TRUE(args) << args.error();
  EXPECT_FALSE(args->optional_text("id"));

  const auto* archive = find_command("team_archive_settings");
  shell::CommandCall null_url("main", "team_archive_settings", std::make_shared<const Json>(Json{
      {"shareMeetings", true}, {"dictations", false}, {"slackUrl", nullptr}}));
  auto archive_args = read_command_args(*archive, null_url);
  ASSERT_TRUE(archive_args) << archive_args.error();
  EXPECT_FALSE(archive_args->optional_text("slackUrl"));
}

TEST(DispatcherTest, ATaskStillRunningDoesNotHoldUpInlineCommands) {
  CommandFixture f;
  std::optional<shell::CommandAnswer> task_answer;
  shell::CommandCall task("main", "calendar_connect", std::make_shared<const Json>(Json::object()));
  // The responder's function writes into a local variable, so the task has to end before the test
  // does; `run_pending` below sees to that.
  ASSERT_EQ(handle_invoke(f.app(), task, shell::Responder("calendar_connect", [&](auto a) { task_answer = a; })),
            shell::Dispatch::handled);
  EXPECT_FALSE(task_answer) << "a task answers when it ends";

  std::optional<shell::CommandAnswer> inline_answer;
  shell::CommandCall state("main", "meeting_notice", std::make_shared<const Json>(Json::object()));
  handle_invoke(f.app(), state, shell::Responder("meeting_notice", [&](auto a) { inline_answer = a; }));
  // The inline answer came within handle_invoke itself, without the runtime being run.
  EXPECT_TRUE(inline_answer) << "answered while the task waits";
  EXPECT_FALSE(task_answer);

  f.runtime_.run_pending();
  EXPECT_TRUE(task_answer);
}

// A task body that waits on something slow (a server, the browser) runs on
// the blocking side: the one thread that drives the runtime goes on running
// timers meanwhile, and the answer comes when the body ends.
TEST(DispatcherTest, ATaskBodyThatWaitsDoesNotHoldUpTheThreadThatRunsTimers) {
  using namespace std::chrono_literals;
  FakeClock clock;
  // Blocking work gets threads of its own here, while timers still run only when the test calls
  // `advance`.
  ManualRuntime runtime(clock, BlockingWork::own_threads);
  Notifier released;
  std::atomic<bool> counted_as_running = false;
  // Waits for the timer below, but for 10 s at most, so a timer that is held up ends in a failed
  // answer with a telling text and not in a test that hangs.
  const CommandSpec slow{"slow_request", CommandKind::task, {}, [&](const AppHandle&, const CommandArgs&) -> Result<Json> {
                           counted_as_running = command_task_running();
                           if (!released.wait_for(10s)) return fail("Der Timer lief nicht, solange die Aufgabe wartete.");
                           return Json("fertig");
                         }};
  // The answer comes from another thread, so it is passed through a promise and waited for.
  std::promise<shell::CommandAnswer> answered;
  // Only the runtime is set in the handle: starting a task needs nothing more, and this body does
  // not touch the application.
  run_command(AppHandle{nullptr, nullptr, &runtime}, slow, CommandArgs{},
              shell::Responder("slow_request", [&](shell::CommandAnswer a) { answered.set_value(std::move(a)); }));

  runtime.after(1s, [&] { released.notify(); });
  // Moves the fake clock to the timer's moment; the notify runs from here and lets the waiting
  // body go on.
  runtime.advance(1s);
  auto answer = answered.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  const auto got = answer.get();
  EXPECT_TRUE(got.ok) << got.body;
  // The body of an answer is JSON text, hence the quotation marks around the word.
  EXPECT_EQ(got.body, R"("fertig")");
  EXPECT_TRUE(counted_as_running) << "a quiet update waits for the body";
  // The scope that counts the task ends with the body, before the answer is given, so nothing is
  // counted any more once the answer is here.
  EXPECT_FALSE(command_task_running());
}

// No command of the table answers that its work comes with a later version.
TEST(DispatcherTest, NoCommandAnswersNotYet) {
  // Runs the real bodies with sample values. Many may fail for reasons of their own, which is
  // fine: only the one text counts.
  CommandFixture f;
  std::vector<std::string> not_yet_names;
  for (const auto& spec : command_table()) {
    // Waits for the person's choice in the file dialog.
    if (spec.name == "import_dragon_words") continue;
    // Reach the maker's sites.
    if (spec.name == "check_updates" || spec.name == "whats_new") continue;
    Json args = Json::object();
    // Fills in each argument the table asks for, optional ones too, so that the call is not
    // refused before its body.
    for (const auto& arg : spec.args) args[std::string(arg.name)] = sample_value(arg.type);
    const auto answer = f.call(spec.name, args);
    ASSERT_TRUE(answer) << spec.name;
    // Names are collected and compared at the end, so one run lists every command concerned and
    // not just the first.
    if (!answer->ok && answer->body == "Das gibt es in dieser Version noch nicht.") not_yet_names.emplace_back(spec.name);
  }
  EXPECT_EQ(not_yet_names, std::vector<std::string>{});
}

}  // namespace
}  // namespace plappino::app
