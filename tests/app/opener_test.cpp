// The desktop's opener as the program starts it: a stand-in `xdg-open` on
// PATH tells what it was started with and how it ends.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/dispatcher.h"
#include "app/tray.h"
#include "app/window_commands.h"
#include "platform/open_command.h"
#include "store/paths.h"
#include "store/private_files.h"
#include "store/record_store.h"
#include "support/opener_on_path.h"
#include "support/private_modes.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;

// The person's own file-creation mask, found at start and narrowed before
// the program writes anything, as the program's entry does.
struct StartedByThePerson {
  StartedByThePerson() {
    ::umask(022);
    store::keep_new_files_private();
  }
};

class OpenerTest : public StartedByThePerson, public AppTest {};

// Measured before: the opener, and the browser or file manager it started,
// saved everything 0600/0700 for as long as they ran.
TEST_F(OpenerTest, WhatTheOpenerStartsGetsThePersonsMaskWhileTheDataStaysPrivate) {
  test::OpenerOnPath opener(std::string("{ umask; sh -c umask; }") + test::kRecordWhole);
  ASSERT_TRUE(open_archive(app));
  EXPECT_EQ(opener.record(30s), "0022\n0022\n") << "the opener and what it starts";

  ASSERT_TRUE(store::write_atomic(store::data_dir() / "seen-version.txt", "1.0.0", false));
  EXPECT_EQ(test_support::entries_not_private(store::data_dir()), std::vector<std::string>{});
}

TEST_F(OpenerTest, AnOpenerThatFailsIsAFailureAndOneThatRunsOnIsNot) {
  struct Case {
    std::string name;
    std::string script;
    std::function<Result<void>(const AppHandle&)> open;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"no browser", "exit 3", open_help, "Browser ließ sich nicht öffnen."},
      {"no file manager", "exit 4", open_archive, "Ordner ließ sich nicht öffnen."},
      {"ended by a signal", "kill -TERM $$", open_neuigkeiten, "Browser ließ sich nicht öffnen."},
      {"opened", "exit 0", open_help, std::nullopt},
      // Some desktops' opener waits in the foreground for the browser it started.
      {"runs the browser on", "exec sleep 20", open_help, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::OpenerOnPath opener(c.script);
    const auto opened = c.open(app);
    if (c.failure) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), *c.failure);
    } else {
      EXPECT_TRUE(opened) << opened.error();
    }
  }
}

// A stand-in opener that stays in the foreground, however long that takes,
// until it is told with which status to end, or its test is over.
class HeldOpener {
 public:
  HeldOpener()
      : opener_(std::string("echo started") + test::kRecordWhole + "\nwhile [ -d '" + gate_.path().string() +
                "' ] && [ ! -e '" + status_file().string() + "' ]; do sleep 0.05; done\nexit \"$(cat '" +
                status_file().string() + "' 2>/dev/null || echo 0)\"") {}

  bool started() const { return opener_.record(60s).has_value(); }
  std::filesystem::path status_file() const { return gate_ / "status"; }
  // Written whole, so the opener never reads half of it.
  static void end_with(const std::filesystem::path& status_file, int status) {
    const auto part = status_file.string() + ".part";
    store::write_file(part, std::to_string(status));
    std::error_code ignored;
    std::filesystem::rename(part, status_file, ignored);
  }

 private:
  store::TestFolder gate_;
  test::OpenerOnPath opener_;
};

// The pages' calls reach the dispatcher on the main thread, as on the
// desktop; blocking work runs on threads of its own.
class OpenerOnTheMainLoopTest : public StartedByThePerson, public AppTest {
 protected:
  OpenerOnTheMainLoopTest() : AppTest({}, "http://127.0.0.1:9", BlockingWork::own_threads) {
    shell_.set_command_handler(
        [this](const shell::CommandCall& call, shell::Responder responder) { return handle_invoke(app, call, responder); });
    // Only the test ends the opener: however loaded the machine, its failure
    // is never taken for an opener that runs on.
    platform::open_sim::verdict_wait(10min);
  }
  ~OpenerOnTheMainLoopTest() override { platform::open_sim::reset(); }

  // The main thread runs a task of its own while the opener still waits,
  // and that task tells the opener to end with `status`.
  bool main_thread_tells_the_waiting_opener(const HeldOpener& opener, int status) {
    auto waited_for = std::make_shared<std::promise<bool>>();
    const bool ran = shell_.run_on_main_wait(
        [file = opener.status_file(), status, waited_for] {
          waited_for->set_value(!std::filesystem::exists(file));
          HeldOpener::end_with(file, status);
        },
        30s);
    return ran && waited_for->get_future().get();
  }
};

// Measured before: the main thread waited up to 2 s for the opener's
// verdict, and windows, bar and tray stood still meanwhile.
TEST_F(OpenerOnTheMainLoopTest, TheMainLoopGoesOnWhileACommandWaitsForTheOpenerAndTheFailureStillComes) {
  struct Case {
    std::string command;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"open_help", "Browser ließ sich nicht öffnen."},
      {"open_legal", "Browser ließ sich nicht öffnen."},
      {"open_archive", "Ordner ließ sich nicht öffnen."},
      {"team_archive_open_web", "Konnte nicht geöffnet werden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    HeldOpener opener;
    auto answered = std::make_shared<std::promise<shell::CommandAnswer>>();
    const Json args = c.command == "open_legal" ? Json{{"page", "avv"}} : Json::object();
    shell_.invoke("main", c.command, std::make_shared<const Json>(args),
                  [answered](shell::CommandAnswer answer) { answered->set_value(std::move(answer)); });
    ASSERT_TRUE(opener.started());

    EXPECT_TRUE(main_thread_tells_the_waiting_opener(opener, 3));

    auto answer = answered->get_future();
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
    const auto got = answer.get();
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.body, c.failure);
  }
}

TEST_F(OpenerOnTheMainLoopTest, TheMainLoopGoesOnWhileTheTraysNewsEntryWaitsForTheOpener) {
  HeldOpener opener;
  shell_.run_on_main([this] { on_tray_menu(app, "news"); });
  ASSERT_TRUE(opener.started());
  EXPECT_TRUE(main_thread_tells_the_waiting_opener(opener, 0));
}

}  // namespace
}  // namespace plappino::app
