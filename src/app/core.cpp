/*
 * Builds the shared state and runs short operations on it. The meeting functions lock the state
 * themselves for a single step, while forget_original works on a CoreState its caller has already
 * locked.
 */
#include "app/core.h"

#include <utility>


namespace plappino::app {

Core::Core(store::StoreDescriptor install_store, server::ApiClient api_client, store::Settings settings)
    : store(std::move(install_store)), api(std::move(api_client)), wake(std::make_shared<Notifier>()) {
  auto s = state.lock();
  s->settings = std::move(settings);
}

bool claim_recording(Core& core, std::string_view id) { return core.busy.claim(id); }

void release_recording(Core& core, std::string_view id) { core.busy.release(id); }

std::optional<RunningMeeting> take_meeting(Core& core) {
  auto state = core.state.lock();
  // Moving the value out alone would leave the optional engaged and meeting_running still true;
  // the exchange empties it under the same lock.
  return std::exchange(state->meeting, std::nullopt);
}

bool meeting_running(Core& core) { return core.state.lock()->meeting.has_value(); }

bool forget_original(CoreState& state, std::uint64_t number) {
  if (!state.original || state.original->number != number) return false;
  state.original.reset();
  return true;
}

}  // namespace plappino::app
