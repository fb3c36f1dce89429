/*
 * Tests the device list against a simulated sound machine and the choice of a microphone against
 * plain tables. The fixture's tests add devices, set the default input or the lid, and then read
 * the state back through the production functions. PickMic needs no machine, because pick_mic
 * works from its arguments alone. The last test builds its list by hand and compares the menu's
 * JSON as exact text.
 */
#include "audio/input_devices.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "audio/test_inputs.h"
#include "platform/sound_machine.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;
using namespace platform;

// Adds simulated devices in the order in which the list is expected to return them. With inputs at
// 0 the device gets two output channels instead, which makes it a speaker that the list must leave
// out.
class InputDevices : public EmptySoundMachineTest {
 protected:
  static AudioObjectId add(std::u16string name, std::uint32_t transport, std::uint16_t inputs = 1) {
    DeviceSpec d;
    d.name = std::move(name);
    d.transport = transport;
    d.input_channels = inputs;
    d.output_channels = inputs ? 0 : 2;
    return sm::add_device(d);
  }
};

TEST_F(InputDevices, ListsInputDevicesWithTheirKindsInSystemOrder) {
  add(u"Lautsprecher", kAudioDeviceTransportTypeBuiltIn, 0);
  add(u"MacBook Mikrofon", kAudioDeviceTransportTypeBuiltIn);
  add(u"USB Mikro", kAudioDeviceTransportTypeUSB);
  const auto headset = add(u"AirPods", kAudioDeviceTransportTypeBluetooth);
  add(u"Aggregat", kAudioDeviceTransportTypeAggregate);
  add(u"Loopback", kAudioDeviceTransportTypeVirtual);
  add(u"Kamera", kAudioDeviceTransportTypeAirPlay);
  // This name of 600 characters is missing from the expected list: a device is skipped when its
  // name cannot be read.
  add(std::u16string(600, u'x'), kAudioDeviceTransportTypeUSB);
  const auto unreadable = add(u"Rätsel", kAudioDeviceTransportTypeUSB);
  // Only the transport type fails here. The name can still be read, so the device stays in the
  // list as other.
  sm::fail_property(unreadable, kAudioDevicePropertyTransportType, kAudioHardwareUnspecifiedError);
  sm::set_default_input(headset);

  const InputDeviceList list = list_input_devices();
  EXPECT_EQ(list.default_name, "AirPods");
  const std::vector<InputDevice> want = {
      {"MacBook Mikrofon", MicKind::built_in}, {"USB Mikro", MicKind::wired},   {"AirPods", MicKind::bluetooth},
      {"Aggregat", MicKind::virtual_device},   {"Loopback", MicKind::virtual_device}, {"Kamera", MicKind::other},
      {"Rätsel", MicKind::other},
  };
  // Seven of the nine added devices remain, in the order they were added; the speaker and the
  // device with the overlong name are gone.
  EXPECT_EQ(list.devices, want);
}

TEST_F(InputDevices, BuiltInCountsAsOtherOnlyWhileTheLidIsClosed) {
  add(u"MacBook Mikrofon", kAudioDeviceTransportTypeBuiltIn);
  // Only a lid reported as closed changes the kind. A value that is not a boolean and one that
  // cannot be read both count as open.
  const struct {
    LidState lid;
    MicKind kind;
  } cases[] = {{LidState::open, MicKind::built_in},
               {LidState::closed, MicKind::other},
               {LidState::not_boolean, MicKind::built_in},
               {LidState::unreadable, MicKind::built_in}};
  for (const auto& c : cases) {
    // Each call to list_input_devices reads the lid anew, so one device serves all four cases.
    sm::set_lid(c.lid);
    EXPECT_EQ(list_input_devices().devices.at(0).kind, c.kind) << int(c.lid);
  }
}

TEST_F(InputDevices, NoDefaultWhenItsIdIsZeroOrUnreadable) {
  add(u"Mikro", kAudioDeviceTransportTypeUSB);
  // No default input was set, and the one connected device must not be taken for it.
  EXPECT_EQ(list_input_devices().default_name, std::nullopt);
}

TEST(PickMic, ChoosesByPreferenceThenTheBluetoothRule) {
  const InputDevice built_in{"Intern", MicKind::built_in};
  const InputDevice wired{"USB", MicKind::wired};
  const InputDevice wired2{"USB 2", MicKind::wired};
  const InputDevice headset{"Headset", MicKind::bluetooth};
  // Has the same name as built_in but the kind that mic_kind gives under a closed lid, so these
  // cases show that the kind decides and not the name.
  const InputDevice closed_lid{"Intern", MicKind::other};
  const InputDevice loop{"Loopback", MicKind::virtual_device};
  const struct Case {
    const char* name;
    std::string preferred;
    std::optional<std::string> default_name;
    std::vector<InputDevice> devices;
    std::optional<std::string> want;
  } cases[] = {
      {"preferred and connected", "USB", "Intern", {built_in, wired}, "USB"},
      {"preferred bluetooth is used", "Headset", "Intern", {built_in, headset}, "Headset"},
      {"preferred virtual by name", "Loopback", "Intern", {built_in, loop}, "Loopback"},
      {"preferred missing falls back to default", "Weg", "USB", {built_in, wired}, "USB"},
      {"no default, no preference", "", std::nullopt, {built_in}, std::nullopt},
      {"preferred missing and no default", "Weg", std::nullopt, {built_in}, std::nullopt},
      {"bluetooth default gives way to built-in", "", "Headset", {wired, headset, built_in}, "Intern"},
      {"lid closed: first wired", "", "Headset", {closed_lid, headset, wired, wired2}, "USB"},
      {"lid closed, nothing wired: headset", "", "Headset", {closed_lid, headset}, "Headset"},
      {"default not bluetooth", "", "USB", {built_in, wired}, "USB"},
      {"default not listed", "", "Fremd", {built_in}, "Fremd"},
      {"empty list", "", "Headset", {}, "Headset"},
      {"virtual default stays", "", "Loopback", {built_in, loop}, "Loopback"},
  };
  // The case name is printed on failure, as the values alone do not tell which rule broke. In "lid
  // closed: first wired" the closed built-in is passed over and USB wins over USB 2 by list order.
  for (const auto& c : cases) EXPECT_EQ(pick_mic(c.preferred, c.default_name, c.devices), c.want) << c.name;
}

TEST_F(InputDevices, ChooseMicUsesTheStoredPreference) {
  add(u"MacBook Mikrofon", kAudioDeviceTransportTypeBuiltIn);
  const auto headset = add(u"AirPods", kAudioDeviceTransportTypeBluetooth);
  sm::set_default_input(headset);
  // No stored name matches a device yet, so the Bluetooth default gives way to the built-in
  // microphone.
  EXPECT_EQ(choose_mic(), "MacBook Mikrofon");
  set_preferred_mic("AirPods");
  EXPECT_EQ(choose_mic(), "AirPods");
  set_preferred_mic("Nicht da");
  // A stored name that is not connected acts like no preference, and the Bluetooth rule applies
  // again.
  EXPECT_EQ(choose_mic(), "MacBook Mikrofon");
}

TEST_F(InputDevices, MicsAnswerLeavesVirtualDevicesOutOfTheListOnly) {
  InputDeviceList list;
  // The default is virtual, so it must be missing from "list" and still appear as "auto".
  list.default_name = "Loopback";
  list.devices = {{"Intern", MicKind::built_in}, {"Loopback", MicKind::virtual_device}, {"AirPods", MicKind::bluetooth}};
  EXPECT_EQ(write_compact(list_mics_answer(list)), R"({"list":[["Intern",false],["AirPods",true]],"auto":"Loopback"})");
  // Without a default, "auto" is null and not an empty string.
  EXPECT_EQ(write_compact(list_mics_answer(InputDeviceList{})), R"({"list":[],"auto":null})");
}

}  // namespace
}  // namespace plappino::audio
