#include "maintenance/test_failure.h"

#include "platform/thread_sampler.h"

namespace plappino::maintenance {

[[gnu::noinline]] void hang_main_thread_for_test(std::chrono::milliseconds length) {
  platform::sleep_in_own_frame(length);
  // Keeps the call above from becoming a jump in an optimised build, which
  // would leave no frame of this function on the stack for the report.
  asm volatile("" ::: "memory");
}

}  // namespace plappino::maintenance
