#include "maintenance/test_failure.h"

#include "platform/thread_sampler.h"

namespace plappino::maintenance {

[[gnu::noinline]] void hang_main_thread_for_test(std::chrono::milliseconds length) {
  platform::sleep_in_own_frame(length);
}

}  // namespace plappino::maintenance
