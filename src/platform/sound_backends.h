#pragma once
// The two backends behind the sound system, the system-audio capture and the
// lid state: the simulated machine and the machine's PulseAudio server. Each
// backend answers every call of the tables below, filled beside the code that
// answers them; the public calls (sound_system.h, system_audio_capture.h,
// lid_state.h) hand each call to the backend chosen at start (sound_backend.h).
//
// The tables are filled with designated initializers: a call added to a table
// and left out of one backend's is a missing-field-initializers warning, an
// error in our builds, not an empty pointer found at run time.
#include <expected>
#include <memory>
#include <string>

#include "platform/lid_state.h"
#include "platform/sound_system.h"
#include "platform/system_audio_capture.h"

namespace plappino::platform {

struct SoundObjectCalls {
  decltype(&platform::object_get_property_data_size) object_get_property_data_size;
  decltype(&platform::object_get_property_data) object_get_property_data;
  decltype(&platform::object_set_property_data) object_set_property_data;
  decltype(&platform::object_get_text_property) object_get_text_property;
  decltype(&platform::object_add_property_listener) object_add_property_listener;
  decltype(&platform::object_remove_property_listener) object_remove_property_listener;
};

struct SoundUnitCalls {
  decltype(&platform::unit_new) unit_new;
  decltype(&platform::unit_initialize) unit_initialize;
  decltype(&platform::unit_uninitialize) unit_uninitialize;
  decltype(&platform::unit_dispose) unit_dispose;
  decltype(&platform::unit_set_property) unit_set_property;
  decltype(&platform::unit_get_property) unit_get_property;
  decltype(&platform::unit_start) unit_start;
  decltype(&platform::unit_stop) unit_stop;
  decltype(&platform::unit_render) unit_render;
  decltype(&platform::host_time_base) host_time_base;
};

// The capture of the computer's own sound; the public calls keep the request
// and leave the backends what they need of it.
struct SystemAudioCalls {
  std::expected<ShareableContent, std::string> (*get_shareable_content)();
  std::unique_ptr<CaptureSession> (*create_capture_session)(const CaptureConfiguration& config,
                                                            CaptureDelegate delegate);
};

struct LidCalls {
  decltype(&platform::read_clamshell_property) read_clamshell_property;
};

extern const SoundObjectCalls simulated_object_calls, pulse_object_calls;
extern const SoundUnitCalls simulated_unit_calls, pulse_unit_calls;
extern const SystemAudioCalls simulated_system_audio_calls, pulse_system_audio_calls;
// The pulse backend reads logind's LidClosed: open where the system bus or
// logind does not answer.
extern const LidCalls simulated_lid_calls, pulse_lid_calls;

}  // namespace plappino::platform
