/*
 * Swaps the panic handler for one that records its input, then checks what the guard reports for
 * ordinary exceptions, panics and non-standard throws. Further tests start real threads and look
 * at join's result and the stack size. The fixture clears the records before each test and puts
 * the previous handler back afterwards.
 */
#include "base/guarded.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace plappino {
namespace {

// Records what the panic handler was given, in place of the crash hook.
struct Seen {
  std::string thread;
  std::string message;
  std::optional<unsigned> line;
  std::string backtrace;
};
// Needed because spawned threads also reach record.
std::mutex g_mutex;
std::vector<Seen> g_seen;

// Copies the strings and renders the backtrace at once, since the info is valid only during the
// call.
void record(const PanicInfo& info) {
  std::lock_guard lock(g_mutex);
  g_seen.push_back({std::string(info.thread), std::string(info.message),
                    info.location ? std::optional<unsigned>(info.location->line()) : std::nullopt,
                    info.stack ? render_backtrace(*info.stack) : ""});
}

class Guarded : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    previous_ = set_panic_handler(&record);
  }
  void TearDown() override { set_panic_handler(previous_); }
  PanicHandler previous_ = nullptr;
};

// Kept out of line so the throw happens in a call of its own.
[[gnu::noinline]] void throw_from_here() { throw std::out_of_range("index 7"); }

TEST_F(Guarded, EscapedExceptionIsReportedAndEndsOnlyTheBody) {
  bool after = false;
  EXPECT_FALSE(run_guarded("worker", [] { throw_from_here(); }));
  after = true;
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].thread, "worker");
  EXPECT_EQ(g_seen[0].message, "index 7");
  // Only a Panic carries a location, so a plain exception leaves the line unset.
  EXPECT_FALSE(g_seen[0].line);
  EXPECT_TRUE(after);
  EXPECT_TRUE(run_guarded("calm", [] {}));
  // Still one record: a body that returns normally reports nothing.
  EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(Guarded, StackIsTheOneWhereTheExceptionWasThrown) {
  run_guarded("worker", [] { throw_from_here(); });
  ASSERT_EQ(g_seen.size(), 1u);
  // The guard caught it far from here; the stack still shows the thrower.
  EXPECT_NE(g_seen[0].backtrace.find("__cxa_throw"), std::string::npos) << g_seen[0].backtrace;
}

TEST_F(Guarded, PanicCarriesItsSourceLine) {
  unsigned line = 0;
  run_guarded("worker", [&] {
    // One is added because panic is called on the following line, where its default location
    // argument is evaluated.
    line = std::source_location::current().line() + 1;
    panic("kaputt");
  });
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, "kaputt");
  EXPECT_EQ(g_seen[0].line, line);
  // The stack comes from the Panic constructor, so that frame is in it.
  EXPECT_NE(g_seen[0].backtrace.find("plappino::Panic::Panic"), std::string::npos) << g_seen[0].backtrace;
}

TEST_F(Guarded, NonStandardThrowIsStillCaught) {
  EXPECT_FALSE(run_guarded("worker", [] { throw 42; }));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, "unknown exception");
}

TEST_F(Guarded, ThreadJoinTellsAPanicFromANormalEnd) {
  auto ok = spawn_thread("calm", [] {});
  auto bad = spawn_thread("broken", [] { panic("weg"); });
  EXPECT_TRUE(ok.join());
  EXPECT_FALSE(bad.join());
  // Read without the mutex, as both threads have been joined by now.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].thread, "broken");
}

TEST_F(Guarded, ThreadGetsTheStackSizeItAskedFor) {
  std::size_t seen = 0;
  auto big = spawn_thread_with_stack("big", 8 * 1024 * 1024, [&] {
        pthread_attr_t attr;
        // Asks for the attributes of the running thread rather than the requested ones.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &seen);
        pthread_attr_destroy(&attr);
      });
  EXPECT_TRUE(big.join());
  // At least, not exactly, since the system may give more than was asked for.
  EXPECT_GE(seen, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace plappino
