#include "desktop/main_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace plappino::desktop {
namespace {

// A main thread that gets to its tasks only after the caller gave up: what
// was posted runs once the test lets it.
TEST(PostAndWait, ATaskNotStartedInTimeIsDroppedOrRunsLateAsAsked) {
  struct Case {
    WhenLate when_late;
    bool runs_late;
  };
  for (const Case c : {Case{WhenLate::dropped, false}, Case{WhenLate::runs, true}}) {
    SCOPED_TRACE(c.runs_late ? "runs" : "dropped");
    std::vector<std::function<void()>> posted;
    const auto post = [&](std::function<void()> task) {
      posted.push_back(std::move(task));
      return true;
    };
    auto ran = std::make_shared<int>(0);
    EXPECT_FALSE(post_and_wait(post, [ran] { ++*ran; }, std::chrono::milliseconds(20), c.when_late));
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    EXPECT_EQ(*ran, c.runs_late ? 1 : 0);
  }
}

}  // namespace
}  // namespace plappino::desktop
