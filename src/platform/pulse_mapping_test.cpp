/*
 * Checks the pulse conversions with tables of cases and single values, without a running sound
 * server. Names are also converted back to UTF-8 by the reading the device list uses, and volumes
 * are measured against the server library's own PA_VOLUME_NORM.
 */
#include "platform/pulse_mapping.h"

#include <gtest/gtest.h>

#include <cmath>

#include <pulse/volume.h>

#include "platform/sound_system.h"

namespace plappino::platform::pulse {
namespace {

TEST(ServerText, InvalidUtf8BecomesReplacementCharactersThatConvertBack) {
  // The literal for Küche is in two pieces because a hex escape takes in every hex digit that
  // follows, and the c of "che" is one.
  const struct Case {
    std::string_view text;
    std::u16string expected;
  } cases[] = {
      {"Mikrofon", u"Mikrofon"},
      {"K\xc3\xbc" "che", u"Küche"},
      {"USB \xff Mic", u"USB \uFFFD Mic"},
      {"Ende\xc3", u"Ende\uFFFD"},                     // a sequence cut short
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},          // an encoded surrogate
      {"Notiz \xf0\x9f\x8e\xa4", u"Notiz \U0001F3A4"},  // beyond the basic plane: a surrogate pair
  };
  for (const auto& c : cases) {
    const auto text = utf16_from_server_text(c.text);
    EXPECT_EQ(text, c.expected) << c.text;
    // The strict reading the device list uses keeps such a device.
    EXPECT_TRUE(text_copy_utf8(text, 512).has_value()) << c.text;
  }
}

// Rows that match several rules pin their order: pci with hdmi must give HDMI, not built in. The
// last two rows differ in hardware and api; without a known bus or form factor, hardware gives 0
// and a made-up device gives virtual.
TEST(ServerDevices, TransportFollowsTheBusAndTheFormFactor) {
  const struct Case {
    std::string_view bus, form_factor, api;
    bool hardware;
    std::uint32_t expected;
  } cases[] = {
      {"bluetooth", "headset", "bluez", true, kAudioDeviceTransportTypeBluetooth},
      {"", "", "bluez", true, kAudioDeviceTransportTypeBluetooth},
      {"usb", "microphone", "alsa", true, kAudioDeviceTransportTypeUSB},
      {"firewire", "", "alsa", true, kAudioDeviceTransportTypeFireWire},
      {"pci", "hdmi", "alsa", true, kAudioDeviceTransportTypeHDMI},
      {"pci", "internal", "alsa", true, kAudioDeviceTransportTypeBuiltIn},
      {"pci", "", "alsa", true, kAudioDeviceTransportTypeBuiltIn},
      {"", "", "", false, kAudioDeviceTransportTypeVirtual},
      {"", "", "alsa", true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transport_of(c.bus, c.form_factor, c.api, c.hardware), c.expected) << c.bus << "/" << c.form_factor;
}

TEST(ServerVolumes, FractionsAndHardwareSteps) {
  EXPECT_FLOAT_EQ(volume_fraction(PA_VOLUME_NORM / 2, PA_VOLUME_NORM), 0.5f);
  EXPECT_FLOAT_EQ(volume_fraction(PA_VOLUME_NORM * 3 / 2, PA_VOLUME_NORM), 1.0f) << "louder than 100 % reads as 1";
  // The norm is 65536, and 0.24 of it is 15728.64, which rounds up to 15729.
  EXPECT_EQ(server_volume(0.24f, PA_VOLUME_NORM, 0), 15729u);
  EXPECT_EQ(server_volume(0.24f, PA_VOLUME_NORM, PA_VOLUME_NORM + 1), 15729u) << "as many steps as volumes";
  // Eleven steps of 10 %: 24 % is set as 20 %, 26 % as 30 %.
  EXPECT_EQ(server_volume(0.24f, PA_VOLUME_NORM, 11), PA_VOLUME_NORM / 5);
  // 0.26 is 2.6 gaps of a tenth, rounded to 3, so the result is 30 % of the norm: 19660.8, rounded
  // to 19661.
  EXPECT_EQ(server_volume(0.26f, PA_VOLUME_NORM, 11), std::uint32_t(std::lround(PA_VOLUME_NORM * 0.3)));
  EXPECT_EQ(server_volume(std::nanf(""), PA_VOLUME_NORM, 0), 0u);
}

}  // namespace
}  // namespace plappino::platform::pulse
