#pragma once
// For tests of the input threads: what an input shares with the recording
// that started it, an input thread run as the recording runs it, and the
// simulated machine each test starts from.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/capture_buffer.h"
#include "audio/input_channels.h"
#include "audio/input_devices.h"
#include "audio/input_starters.h"
#include "platform/screen_capture.h"
#include "platform/sound_machine.h"

namespace plappino::audio {

struct SharedInputParts {
  std::shared_ptr<CaptureBuffer> buffer = std::make_shared<CaptureBuffer>();
  std::shared_ptr<std::atomic<std::uint32_t>> rate = std::make_shared<std::atomic<std::uint32_t>>(16000);
  std::shared_ptr<std::atomic<bool>> error = std::make_shared<std::atomic<bool>>(false);

  std::size_t buffered() const {
    std::lock_guard lock(buffer->m);
    return buffer->samples.size();
  }
};

// Runs `body` on its own thread and waits for its ready message; told to
// stop and joined when it goes.
struct RunningInput : SharedInputParts {
  std::optional<StopSender> stop;
  std::thread thread;
  ReadyMessage ready;

  explicit RunningInput(InputThreadBody body) {
    auto [ready_tx, ready_rx] = make_ready_channel();
    auto [stop_tx, stop_rx] = make_stop_channel();
    stop.emplace(std::move(stop_tx));
    thread = std::thread([ctx = InputThreadContext{std::move(ready_tx), std::move(stop_rx), buffer, rate, error},
                          body = std::move(body)]() mutable { body(std::move(ctx)); });
    ready = ready_rx.wait().value_or(fail("closed"));
  }
  ~RunningInput() {
    stop.reset();
    thread.join();
  }
};

// An empty simulated machine, for tests that add the devices they need; the
// machine is as it starts again afterwards.
class EmptySoundMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sound_machine::clear();
    set_preferred_mic("");
  }
  void TearDown() override {
    platform::sound_machine::reset();
    set_preferred_mic("");
  }
};

// The simulated machine as it starts, with no screen capture left over from
// another test.
class StartingSoundMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sound_machine::reset();
    set_preferred_mic("");
    platform::screen_capture_sim::reset();
  }
  void TearDown() override {
    platform::sound_machine::reset();
    platform::screen_capture_sim::reset();
  }
};

}  // namespace plappino::audio
