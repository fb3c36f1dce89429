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

// The four call tables of one sound system. They are held together so that a single pointer swap
// changes all of them and no call can mix two backends.
struct Backend {
  const SoundObjectCalls& objects;
  const SoundUnitCalls& units;
  const SystemAudioCalls& system_audio;
  const LidCalls& lid;
};

constexpr Backend simulated{simulated_object_calls, simulated_unit_calls, simulated_system_audio_calls,
                            simulated_lid_calls};
constexpr Backend pulse_server{pulse_object_calls, pulse_unit_calls, pulse_system_audio_calls, pulse_lid_calls};

// Initialized at compile time, so a call made while other globals are still being constructed
// already finds the simulated backend.
std::atomic<const Backend*> active{&simulated};

// Looked up anew for each call. Units and listener tokens are passed on unchanged, so one obtained
// before a switch would reach the other backend afterwards; choose the backend before creating
// any.
const Backend& backend() { return *active.load(std::memory_order_acquire); }

// Guards last_request, which may be written and read on different threads.
std::mutex request_mutex;
// Empty until the first capture session is asked for. A change of backend does not clear it.
std::optional<std::pair<ContentFilter, CaptureConfiguration>> last_request;

}  // namespace

// Compares addresses: there is one object per backend, and active points to one of the two.
SoundBackend sound_backend() { return &backend() == &pulse_server ? SoundBackend::pulse : SoundBackend::simulated; }

// Switches before connecting, so the sound server stays the chosen backend even when this attempt
// fails and a failure is returned.
Result<void> use_pulse_backend() {
  active.store(&pulse_server, std::memory_order_release);
  return pulse::Server::get().connect(pulse::Server::Attempt::now);
}

void use_simulated_backend() { active.store(&simulated, std::memory_order_release); }

SoundBackend choose_sound_backend() {
  const char* description = std::getenv(kSoundMachineEnv);
  // A variable that is set but empty counts as unset and leads to the sound server.
  if (description && *description) {
    // Stored explicitly, because an earlier call may have switched to the sound server.
    use_simulated_backend();
    return SoundBackend::simulated;
  }
  (void)use_pulse_backend();
  // The failed connection is dropped on purpose: the switch has already happened, and
  // reach_sound_server tries again.
  return SoundBackend::pulse;
}

// The flag is read inside the callback that the server object runs on its state; only the copied
// bool leaves it.
bool sound_server_answers() {
  if (sound_backend() != SoundBackend::pulse) return true;
  return pulse::Server::get().read([](const pulse::ServerState& state) { return state.connected; });
}

// Replaces whatever reason connecting gave with the one text meant for the user.
Result<void> reach_sound_server() {
  if (sound_backend() != SoundBackend::pulse) return {};
  if (!pulse::Server::get().connect(pulse::Server::Attempt::now)) return fail(kNoSoundServerText);
  return {};
}

OsStatus object_get_property_data_size(AudioObjectId object, const PropertyAddress& address, std::uint32_t* size) {
  return backend().objects.object_get_property_data_size(object, address, size);
}

OsStatus object_get_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t* io_size,
                                  void* data) {
  return backend().objects.object_get_property_data(object, address, io_size, data);
}

OsStatus object_set_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data) {
  return backend().objects.object_set_property_data(object, address, size, data);
}

OsStatus object_get_text_property(AudioObjectId object, const PropertyAddress& address,
                                  std::optional<std::u16string>* out) {
  return backend().objects.object_get_text_property(object, address, out);
}

// The token comes from the active backend and means something only there, so the removal below has
// to reach the same one.
OsStatus object_add_property_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                                      ListenerToken* token) {
  return backend().objects.object_add_property_listener(object, address, std::move(fn), token);
}

OsStatus object_remove_property_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token) {
  return backend().objects.object_remove_property_listener(object, address, token);
}

// The unit handle written here belongs to the active backend; the unit calls that follow hand it
// back unread.
OsStatus unit_new(UnitSubtype subtype, AudioUnit* unit) { return backend().units.unit_new(subtype, unit); }
OsStatus unit_initialize(AudioUnit unit) { return backend().units.unit_initialize(unit); }
OsStatus unit_uninitialize(AudioUnit unit) { return backend().units.unit_uninitialize(unit); }
OsStatus unit_dispose(AudioUnit unit) { return backend().units.unit_dispose(unit); }

OsStatus unit_set_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                           const void* data, std::uint32_t size) {
  return backend().units.unit_set_property(unit, id, scope, element, data, size);
}

OsStatus unit_get_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                           std::uint32_t* io_size) {
  return backend().units.unit_get_property(unit, id, scope, element, data, io_size);
}

OsStatus unit_start(AudioUnit unit) { return backend().units.unit_start(unit); }
OsStatus unit_stop(AudioUnit unit) { return backend().units.unit_stop(unit); }

OsStatus unit_render(AudioUnit unit, std::uint32_t* action_flags, const AudioTimeStamp* time_stamp, std::uint32_t bus,
                     std::uint32_t frames, AudioBufferList* data) {
  return backend().units.unit_render(unit, action_flags, time_stamp, bus, frames, data);
}

bool host_time_base(std::uint32_t* numer, std::uint32_t* denom) { return backend().units.host_time_base(numer, denom); }

// Both flags are ignored: the backends take no options for this list.
std::expected<ShareableContent, std::string> get_shareable_content(bool, bool) {
  return backend().system_audio.get_shareable_content();
}

// Backends receive the configuration but not the filter, which is only kept for
// last_capture_request.
std::unique_ptr<CaptureSession> create_capture_session(const ContentFilter& filter,
                                                       const CaptureConfiguration& config,
                                                       CaptureDelegate delegate) {
  {
    // Recorded before the session is created, so the request can be read even when creation fails.
    // The lock ends with this block and is not held during the backend's work.
    std::lock_guard lock(request_mutex);
    last_request = std::make_pair(filter, config);
  }
  return backend().system_audio.create_capture_session(config, std::move(delegate));
}

// Returns a copy made under the lock, which a later request cannot change.
std::optional<std::pair<ContentFilter, CaptureConfiguration>> last_capture_request() {
  std::lock_guard lock(request_mutex);
  return last_request;
}

std::optional<bool> read_clamshell_property() { return backend().lid.read_clamshell_property(); }

}  // namespace plappino::platform
