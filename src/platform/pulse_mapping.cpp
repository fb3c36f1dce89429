/*
 * Pure conversions between the sound server's values and those of the sound system's properties,
 * with no shared state. Volumes go both ways, names and transport types only from the server.
 */
#include "platform/pulse_mapping.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "platform/sound_system.h"

namespace plappino::platform::pulse {

std::u16string utf16_from_server_text(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : to_u32(text)) {
    if (c < 0x10000) {
      out.push_back(char16_t(c));
    } else {
      // U+1F3A4 leaves 0xF3A4: its upper bits 0x3C give 0xD83C, its lower ten bits 0x3A4 give
      // 0xDFA4.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::uint32_t transport_of(std::string_view bus, std::string_view form_factor, std::string_view api, bool hardware) {
  if (bus == "bluetooth" || api == "bluez") return kAudioDeviceTransportTypeBluetooth;
  if (bus == "usb") return kAudioDeviceTransportTypeUSB;
  if (bus == "firewire") return kAudioDeviceTransportTypeFireWire;
  // Asked before the bus, since an HDMI output on a PCI card would otherwise read as built in.
  if (form_factor == "hdmi") return kAudioDeviceTransportTypeHDMI;
  if (bus == "pci" || bus == "platform" || bus == "isa" || form_factor == "internal")
    return kAudioDeviceTransportTypeBuiltIn;
  if (!hardware) return kAudioDeviceTransportTypeVirtual;
  return 0;
}

float volume_fraction(std::uint32_t volume, std::uint32_t norm) {
  if (norm == 0) return 0;
  return std::clamp(float(double(volume) / double(norm)), 0.0f, 1.0f);
}

std::uint32_t server_volume(float fraction, std::uint32_t norm, std::uint32_t steps) {
  const double wanted = std::clamp(std::isnan(fraction) ? 0.0 : double(fraction), 0.0, 1.0) * double(norm);
  if (steps < 2 || steps > norm) return std::uint32_t(std::lround(wanted));
  // Eleven steps have ten gaps: with a norm of 65536 a gap is 6553.6, so 0.24 is 2.4 gaps, rounded
  // to 2, giving 13107.
  const double step = double(norm) / double(steps - 1);
  return std::uint32_t(std::clamp(std::lround(std::round(wanted / step) * step), 0l, long(norm)));
}

}  // namespace plappino::platform::pulse
