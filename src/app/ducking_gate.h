#pragma once
// Ducking asks the application whether the running dictation still wants
// other sound lowered, under the CoreState lock.
#include "app/core.h"
#include "audio/ducking.h"

namespace plappino::app {

class CoreDuckingGate final : public audio::DuckingGate {
 public:
  explicit CoreDuckingGate(Core& core) : core_(core) {}
  // `lower` runs only when `duckMusic` is on, no meeting runs, and the
  // dictation (the expected one, when given) records and is not paused.
  void run_if_dictation_wants_ducking(std::optional<std::uint64_t> expected_dictation,
                                      const std::function<void()>& lower) override;

 private:
  Core& core_;
};

}  // namespace plappino::app
