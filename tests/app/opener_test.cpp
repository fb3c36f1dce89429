// The desktop's opener as the program starts it: a stand-in `xdg-open` on
// PATH tells what it was started with and how it ends.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/window_commands.h"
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

}  // namespace
}  // namespace plappino::app
