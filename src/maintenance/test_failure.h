#pragma once
// The blocking job of the test switch PLAPPINO_TEST_FAILURE=hang, which
// the hang watchdog reports: it sleeps in a frame of its own, so the hang
// report names it.
#include <chrono>

namespace plappino::maintenance {

void hang_main_thread_for_test(std::chrono::milliseconds length);

}  // namespace plappino::maintenance
