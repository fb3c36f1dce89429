#include "maintenance/test_failure.h"

#include <cstdlib>
#include <string_view>
#include <thread>

#include "base/guarded.h"
#include "platform/thread_sampler.h"

namespace plappino::maintenance {

[[gnu::noinline]] void hang_main_thread_for_test(std::chrono::milliseconds length) {
  platform::sleep_in_own_frame(length);
}

void start_test_failure(std::function<void(std::function<void()>)> post_to_main) {
  const char* value = std::getenv("PLAPPINO_TEST_FAILURE");
  if (value == nullptr || std::string_view(value) != "hang") return;
  spawn_thread("test-failure", [post = std::move(post_to_main)] {
    std::this_thread::sleep_for(kTestHangDelay);
    post([] { hang_main_thread_for_test(kTestHangLength); });
  }).detach();
}

}  // namespace plappino::maintenance
