/*
 * Checks the property readers against the simulated sound machine: list reads that race with
 * growth, strict and lenient text conversion, default devices and volume. Each test adds its own
 * devices to a cleared machine, then makes reads fail or grow where a failure path is wanted.
 */
#include "audio-device/properties.h"

#include <gtest/gtest.h>

#include "platform/sound_machine.h"

namespace plappino::audio_device {
namespace {

namespace sm = platform::sound_machine;
using namespace platform;

class Properties : public ::testing::Test {
 protected:
  void SetUp() override { sm::clear(); }
  void TearDown() override { sm::reset(); }
};

DeviceSpec mic(std::u16string name) {
  DeviceSpec d;
  d.name = std::move(name);
  d.uid = "uid";
  d.input_channels = 1;
  return d;
}

TEST_F(Properties, DeviceListIsReadAgainWhileItGrowsAndThenReadsEmpty) {
  const auto a = sm::add_device(mic(u"A"));
  const auto b = sm::add_device(mic(u"B"));
  // Two growing reads use up two of the three attempts, and the last one gets the whole list.
  sm::grow_list_on_read(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 2);
  EXPECT_EQ(read_object_list(kAudioHardwarePropertyDevices), (std::vector<std::uint32_t>{a, b}));
  // Growth on all three attempts leaves none to succeed, so the answer is empty rather than a
  // cut-off list.
  sm::grow_list_on_read(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 3);
  EXPECT_TRUE(read_object_list(kAudioHardwarePropertyDevices).empty());
  sm::fail_property(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, kAudioHardwareUnspecifiedError);
  EXPECT_TRUE(read_object_list(kAudioHardwarePropertyDevices).empty());
}

TEST_F(Properties, NamesConvertStrictlyForReadersAndLenientlyForDeviceName) {
  const auto clean = sm::add_device(mic(u"Stüdio Mikro"));
  // 0xD800 is a high surrogate with no low one after it, so it has no UTF-8 form.
  const auto broken = sm::add_device(mic(std::u16string(u"Mik") + char16_t(0xD800) + u"ro"));
  // One byte per character makes the limit easy to see: the strict reader refuses 512 bytes and
  // accepts 511.
  const auto long_name = sm::add_device(mic(std::u16string(512, u'x')));
  const auto just_fits = sm::add_device(mic(std::u16string(511, u'x')));

  EXPECT_EQ(read_string_property(clean, kAudioObjectPropertyName), "Stüdio Mikro");
  EXPECT_EQ(device_name({clean, false}), "Stüdio Mikro");

  EXPECT_EQ(read_string_property(broken, kAudioObjectPropertyName), std::nullopt);
  EXPECT_EQ(device_name({broken, false}), "Mik\uFFFDro");

  EXPECT_EQ(read_string_property(long_name, kAudioObjectPropertyName), std::nullopt);
  // The lenient path has no total limit; at 32 bytes a piece this name takes at least 16 rounds.
  EXPECT_EQ(device_name({long_name, false})->size(), 512u);
  EXPECT_EQ(read_string_property(just_fits, kAudioObjectPropertyName)->size(), 511u);
}

TEST_F(Properties, MultiByteCharactersSurviveThePiecewiseConversion) {
  // 40 three-byte characters: pieces of 32 bytes must not split one.
  const std::u16string euros(40, u'€');
  const auto id = sm::add_device(mic(euros));
  std::string want;
  for (int i = 0; i < 40; ++i) want += "€";
  // A piece holds at most ten euro signs (30 bytes), so the name needs at least four rounds, and a
  // split character would show up as a difference here.
  EXPECT_EQ(device_name({id, false}), want);
}

TEST_F(Properties, DefaultsAreTakenAsReadAndMissingOnAFailedRead) {
  const auto id = sm::add_device(mic(u"A"));
  sm::set_default_input(id);
  auto in = system_default_input();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->id, id);
  EXPECT_TRUE(in->is_default);
  auto out = system_default_output();
  // No default output was set, yet the read succeeds, so the result is a device and not nullopt.
  ASSERT_TRUE(out);
  EXPECT_EQ(out->id, 0u);  // 0 is not rejected here
  sm::fail_property(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, kAudioHardwareUnspecifiedError);
  EXPECT_FALSE(system_default_input());
}

TEST_F(Properties, VolumeIsClampedWhenWritten) {
  DeviceSpec speakers;
  speakers.name = u"Lautsprecher";
  speakers.output_channels = 2;
  speakers.volume = 0.4f;
  const auto id = sm::add_device(speakers);
  EXPECT_EQ(read_volume(id), 0.4f);
  EXPECT_TRUE(write_volume(id, 1.7f));
  EXPECT_EQ(read_volume(id), 1.0f);
  EXPECT_TRUE(write_volume(id, -0.2f));
  EXPECT_EQ(read_volume(id), 0.0f);
  // A device without output channels has no output volume, so both reading and writing report
  // failure.
  const auto input_only = sm::add_device(mic(u"A"));
  EXPECT_FALSE(read_volume(input_only));
  EXPECT_FALSE(write_volume(input_only, 0.5f));
}

}  // namespace
}  // namespace plappino::audio_device
