#pragma once
// The two backends behind the sound system, the system-audio capture and the
// lid state: the simulated machine and the machine's PulseAudio server. The
// public calls (sound_system.h, system_audio_capture.h, lid_state.h) hand
// each call to the backend chosen at start (sound_backend.h).
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/sound_system.h"
#include "platform/system_audio_capture.h"

namespace plappino::platform {

namespace sim {
OsStatus object_get_property_data_size(AudioObjectId object, const PropertyAddress& address, std::uint32_t* size);
OsStatus object_get_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t* io_size,
                                  void* data);
OsStatus object_set_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data);
OsStatus object_get_text_property(AudioObjectId object, const PropertyAddress& address,
                                  std::optional<std::u16string>* out);
OsStatus object_add_property_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                                      ListenerToken* token);
OsStatus object_remove_property_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token);
OsStatus unit_new(UnitSubtype subtype, AudioUnit* unit);
OsStatus unit_initialize(AudioUnit unit);
OsStatus unit_uninitialize(AudioUnit unit);
OsStatus unit_dispose(AudioUnit unit);
OsStatus unit_set_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                           const void* data, std::uint32_t size);
OsStatus unit_get_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                           std::uint32_t* io_size);
OsStatus unit_start(AudioUnit unit);
OsStatus unit_stop(AudioUnit unit);
OsStatus unit_render(AudioUnit unit, std::uint32_t* action_flags, const AudioTimeStamp* time_stamp, std::uint32_t bus,
                     std::uint32_t frames, AudioBufferList* data);
bool host_time_base(std::uint32_t* numer, std::uint32_t* denom);
std::expected<ShareableContent, std::string> get_shareable_content();
std::unique_ptr<CaptureSession> create_capture_session(const CaptureConfiguration& config, CaptureDelegate delegate);
std::optional<bool> read_clamshell_property();
}  // namespace sim

namespace pulse {
OsStatus object_get_property_data_size(AudioObjectId object, const PropertyAddress& address, std::uint32_t* size);
OsStatus object_get_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t* io_size,
                                  void* data);
OsStatus object_set_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data);
OsStatus object_get_text_property(AudioObjectId object, const PropertyAddress& address,
                                  std::optional<std::u16string>* out);
OsStatus object_add_property_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                                      ListenerToken* token);
OsStatus object_remove_property_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token);
OsStatus unit_new(UnitSubtype subtype, AudioUnit* unit);
OsStatus unit_initialize(AudioUnit unit);
OsStatus unit_uninitialize(AudioUnit unit);
OsStatus unit_dispose(AudioUnit unit);
OsStatus unit_set_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                           const void* data, std::uint32_t size);
OsStatus unit_get_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                           std::uint32_t* io_size);
OsStatus unit_start(AudioUnit unit);
OsStatus unit_stop(AudioUnit unit);
OsStatus unit_render(AudioUnit unit, std::uint32_t* action_flags, const AudioTimeStamp* time_stamp, std::uint32_t bus,
                     std::uint32_t frames, AudioBufferList* data);
std::unique_ptr<CaptureSession> create_capture_session(const CaptureConfiguration& config, CaptureDelegate delegate);
// logind's LidClosed; open where the system bus or logind does not answer.
std::optional<bool> read_clamshell_property();
}  // namespace pulse

// Whether the PulseAudio backend serves the calls.
bool pulse_backend_active();

}  // namespace plappino::platform
