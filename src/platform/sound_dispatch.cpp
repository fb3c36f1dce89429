// The public sound-system calls, each handed to the backend chosen at start.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/lid_state.h"
#include "platform/pulse_server.h"
#include "platform/sound_backend.h"
#include "platform/sound_backends.h"
#include "platform/sound_machine.h"

namespace plappino::platform {
namespace {

std::atomic<bool> pulse_active{false};

std::mutex request_mutex;
std::optional<std::pair<ContentFilter, CaptureConfiguration>> last_request;

}  // namespace

bool pulse_backend_active() { return pulse_active.load(std::memory_order_acquire); }

SoundBackend sound_backend() { return pulse_backend_active() ? SoundBackend::pulse : SoundBackend::simulated; }

Result<void> use_pulse_backend() {
  PLAPPINO_TRY(pulse::Server::get().connect());
  pulse_active.store(true, std::memory_order_release);
  return {};
}

void use_simulated_backend() { pulse_active.store(false, std::memory_order_release); }

SoundBackend choose_sound_backend() {
  const char* description = std::getenv(kSoundMachineEnv);
  if (description && *description) {
    use_simulated_backend();
    return SoundBackend::simulated;
  }
  if (!use_pulse_backend()) return SoundBackend::simulated;
  return SoundBackend::pulse;
}

#define PLAPPINO_SOUND_CALL(name, ...) \
  return pulse_backend_active() ? pulse::name(__VA_ARGS__) : sim::name(__VA_ARGS__)

OsStatus object_get_property_data_size(AudioObjectId object, const PropertyAddress& address, std::uint32_t* size) {
  PLAPPINO_SOUND_CALL(object_get_property_data_size, object, address, size);
}

OsStatus object_get_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t* io_size,
                                  void* data) {
  PLAPPINO_SOUND_CALL(object_get_property_data, object, address, io_size, data);
}

OsStatus object_set_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data) {
  PLAPPINO_SOUND_CALL(object_set_property_data, object, address, size, data);
}

OsStatus object_get_text_property(AudioObjectId object, const PropertyAddress& address,
                                  std::optional<std::u16string>* out) {
  PLAPPINO_SOUND_CALL(object_get_text_property, object, address, out);
}

OsStatus object_add_property_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                                      ListenerToken* token) {
  PLAPPINO_SOUND_CALL(object_add_property_listener, object, address, std::move(fn), token);
}

OsStatus object_remove_property_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token) {
  PLAPPINO_SOUND_CALL(object_remove_property_listener, object, address, token);
}

OsStatus unit_new(UnitSubtype subtype, AudioUnit* unit) { PLAPPINO_SOUND_CALL(unit_new, subtype, unit); }
OsStatus unit_initialize(AudioUnit unit) { PLAPPINO_SOUND_CALL(unit_initialize, unit); }
OsStatus unit_uninitialize(AudioUnit unit) { PLAPPINO_SOUND_CALL(unit_uninitialize, unit); }
OsStatus unit_dispose(AudioUnit unit) { PLAPPINO_SOUND_CALL(unit_dispose, unit); }

OsStatus unit_set_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                           const void* data, std::uint32_t size) {
  PLAPPINO_SOUND_CALL(unit_set_property, unit, id, scope, element, data, size);
}

OsStatus unit_get_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                           std::uint32_t* io_size) {
  PLAPPINO_SOUND_CALL(unit_get_property, unit, id, scope, element, data, io_size);
}

OsStatus unit_start(AudioUnit unit) { PLAPPINO_SOUND_CALL(unit_start, unit); }
OsStatus unit_stop(AudioUnit unit) { PLAPPINO_SOUND_CALL(unit_stop, unit); }

OsStatus unit_render(AudioUnit unit, std::uint32_t* action_flags, const AudioTimeStamp* time_stamp, std::uint32_t bus,
                     std::uint32_t frames, AudioBufferList* data) {
  PLAPPINO_SOUND_CALL(unit_render, unit, action_flags, time_stamp, bus, frames, data);
}

#undef PLAPPINO_SOUND_CALL

bool host_time_base(std::uint32_t* numer, std::uint32_t* denom) {
  if (!pulse_backend_active()) return sim::host_time_base(numer, denom);
  // The server's streams are timed in nanoseconds of the monotonic clock.
  *numer = 1;
  *denom = 1;
  return true;
}

std::expected<ShareableContent, std::string> get_shareable_content(bool, bool) {
  // The server's monitor of the default output has no displays to choose
  // from; one stands for the whole computer.
  if (pulse_backend_active()) return ShareableContent{{1}};
  return sim::get_shareable_content();
}

std::unique_ptr<CaptureSession> create_capture_session(const ContentFilter& filter,
                                                       const CaptureConfiguration& config,
                                                       CaptureDelegate delegate) {
  {
    std::lock_guard lock(request_mutex);
    last_request = std::make_pair(filter, config);
  }
  if (pulse_backend_active()) return pulse::create_capture_session(config, std::move(delegate));
  return sim::create_capture_session(config, std::move(delegate));
}

std::optional<std::pair<ContentFilter, CaptureConfiguration>> last_capture_request() {
  std::lock_guard lock(request_mutex);
  return last_request;
}

std::optional<bool> read_clamshell_property() {
  return pulse_backend_active() ? pulse::read_clamshell_property() : sim::read_clamshell_property();
}

}  // namespace plappino::platform
