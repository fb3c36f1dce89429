/*
 * Lists the system's input devices with a kind each and picks the microphone to record from.
 * list_input_devices takes a snapshot of the devices, and pick_mic decides from its arguments
 * alone, so its rules can be tested without any device. choose_mic joins the two with the stored
 * preference, which is shared by the whole process and guarded by a mutex. The menu's answer uses
 * the same rules but passes no preference.
 */
#include "audio/input_devices.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "audio-device/properties.h"
#include "platform/lid_state.h"
#include "platform/sound_system.h"

namespace plappino::audio {

using namespace platform;

namespace {

std::mutex& preferred_mutex() {
  // Allocated and never destroyed, so a thread still running while the program exits can use it.
  // The name below is kept the same way.
  static std::mutex& m = *new std::mutex;
  return m;
}
std::string& preferred_mic() {
  static std::string& name = *new std::string;
  return name;
}

// A lid state that cannot be read counts as open.
bool lid_closed() { return read_clamshell_property().value_or(false); }

bool has_input_streams(std::uint32_t device) {
  std::uint32_t size = 0;
  const PropertyAddress address{kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput,
                                kAudioObjectPropertyElementMain};
  // A device with outputs only has no streams in the input scope, so its size is 0. A failed query
  // is treated alike.
  return object_get_property_data_size(device, address, &size) == kNoErr && size != 0;
}

}  // namespace

MicKind mic_kind(std::uint32_t transport_type, bool lid_is_closed) {
  switch (transport_type) {
    case kAudioDeviceTransportTypeBuiltIn:
      // As other, the built-in microphone is passed over when pick_mic looks for a replacement for
      // a Bluetooth default.
      return lid_is_closed ? MicKind::other : MicKind::built_in;
    case kAudioDeviceTransportTypeUSB:
    case kAudioDeviceTransportTypeThunderbolt:
    case kAudioDeviceTransportTypeHDMI:
    case kAudioDeviceTransportTypeDisplayPort:
    case kAudioDeviceTransportTypePCI:
    case kAudioDeviceTransportTypeFireWire:
      return MicKind::wired;
    case kAudioDeviceTransportTypeBluetooth:
    case kAudioDeviceTransportTypeBluetoothLE:
      return MicKind::bluetooth;
    case kAudioDeviceTransportTypeVirtual:
    case kAudioDeviceTransportTypeAggregate:
    case kAudioDeviceTransportTypeAutoAggregate:
      return MicKind::virtual_device;
  }
  return MicKind::other;
}

InputDeviceList list_input_devices() {
  InputDeviceList list;
  if (auto id = audio_device::read_u32_property(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice);
      id && *id != 0)
    list.default_name = audio_device::read_string_property(*id, kAudioObjectPropertyName);
  // Read once, so that one list judges its devices by the same lid state.
  const bool closed = lid_closed();
  for (std::uint32_t id : audio_device::read_object_list(kAudioHardwarePropertyDevices)) {
    if (!has_input_streams(id)) continue;
    auto name = audio_device::read_string_property(id, kAudioObjectPropertyName);
    if (!name) continue;
    // An unreadable transport type becomes 0, which matches no case in mic_kind: the device stays
    // in the list as other.
    const std::uint32_t transport =
        audio_device::read_u32_property(id, kAudioDevicePropertyTransportType).value_or(0);
    list.devices.push_back({std::move(*name), mic_kind(transport, closed)});
  }
  return list;
}

void set_preferred_mic(std::string name) {
  std::lock_guard lock(preferred_mutex());
  preferred_mic() = std::move(name);
}

std::optional<std::string> pick_mic(std::string_view preferred, const std::optional<std::string>& default_name,
                                    const std::vector<InputDevice>& devices) {
  auto first_named = [&](std::string_view name) {
    return std::find_if(devices.begin(), devices.end(), [&](const InputDevice& d) { return d.name == name; });
  };
  auto first_of_kind = [&](MicKind kind) {
    return std::find_if(devices.begin(), devices.end(), [&](const InputDevice& d) { return d.kind == kind; });
  };
  // A preferred device is taken whatever its kind, even Bluetooth or virtual.
  if (!preferred.empty() && first_named(preferred) != devices.end()) return std::string(preferred);
  if (!default_name) return std::nullopt;
  const auto def = first_named(*default_name);
  // A default that is not in the list is returned as it is, since its kind is unknown.
  if (def == devices.end() || def->kind != MicKind::bluetooth) return default_name;
  // Kind goes before list order: with USB (wired), Headset (the Bluetooth default) and Intern
  // (built-in) in this order, Intern is chosen.
  if (auto built_in = first_of_kind(MicKind::built_in); built_in != devices.end()) return built_in->name;
  if (auto wired = first_of_kind(MicKind::wired); wired != devices.end()) return wired->name;
  return default_name;
}

std::optional<std::string> choose_mic() {
  // The name is copied so that the device queries below run without holding the lock.
  std::string preferred;
  {
    std::lock_guard lock(preferred_mutex());
    preferred = preferred_mic();
  }
  const InputDeviceList list = list_input_devices();
  return pick_mic(preferred, list.default_name, list.devices);
}

Json list_mics_answer(const InputDeviceList& list) {
  Json answer = Json::object();
  Json entries = Json::array();
  for (const auto& d : list.devices) {
    if (d.kind == MicKind::virtual_device) continue;
    entries.push_back(Json::array({d.name, d.kind == MicKind::bluetooth}));
  }
  answer["list"] = std::move(entries);
  // The empty preference makes "auto" the choice that applies when no microphone is picked.
  auto chosen = pick_mic("", list.default_name, list.devices);
  answer["auto"] = chosen ? Json(*chosen) : Json(nullptr);
  return answer;
}

}  // namespace plappino::audio
