#pragma once
// The test switch PLAPPINO_TEST_FAILURE: with "hang", a thread
// "test-failure" waits 3 seconds and then blocks the main thread's event
// loop for 12 seconds, which the hang watchdog reports.
#include <chrono>
#include <functional>

namespace plappino::maintenance {

inline constexpr std::chrono::seconds kTestHangDelay{3};
inline constexpr std::chrono::seconds kTestHangLength{12};

// Reads the switch; with "hang" starts the thread that posts the blocking
// job through `post_to_main`.
void start_test_failure(std::function<void(std::function<void()>)> post_to_main);

// The blocking job's body; its name shows in the hang report.
void hang_main_thread_for_test(std::chrono::milliseconds length);

}  // namespace plappino::maintenance
