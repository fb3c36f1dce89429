/*
 * Checks the simulated machine from the outside: a test changes it through the sound_machine
 * calls, then reads it back through the object-property, lid and screen-capture calls. Small
 * helpers do the property reads and record a failed status as a test failure without stopping the
 * test. The machine is shared by the whole process, so the fixture restores the defaults after
 * each test. The last test works on a SignalSource alone and feeds it a WAV file it writes itself.
 */
#include "platform/sound_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/lid_state.h"
#include "platform/screen_capture.h"
#include "platform/signal_source.h"

namespace plappino::platform {
namespace {

// Asks for the size first and then for the data, as the list has no fixed length. Ids take 4
// bytes, so a reply of 8 bytes gives two ids.
std::vector<std::uint32_t> device_ids() {
  std::uint32_t size = 0;
  const PropertyAddress devices{kAudioHardwarePropertyDevices};
  EXPECT_EQ(object_get_property_data_size(kAudioObjectSystemObject, devices, &size), kNoErr);
  std::vector<std::uint32_t> ids(size / 4);
  EXPECT_EQ(object_get_property_data(kAudioObjectSystemObject, devices, &size, ids.data()), kNoErr);
  return ids;
}

std::u16string name_of(std::uint32_t id) {
  std::optional<std::u16string> name;
  EXPECT_EQ(object_get_text_property(id, {kAudioObjectPropertyName}, &name), kNoErr);
  return name.value_or(u"");
}

std::uint32_t u32_of(std::uint32_t object, std::uint32_t selector) {
  std::uint32_t value = 0, size = 4;
  EXPECT_EQ(object_get_property_data(object, {selector}, &size, &value), kNoErr);
  return value;
}

class SoundMachine : public ::testing::Test {
 protected:
  // A description can also change the screen-recording permission, so the capture simulation is
  // reset along with the machine.
  void TearDown() override {
    sound_machine::reset();
    screen_capture_sim::reset();
  }
};

TEST_F(SoundMachine, DefaultMachineHasOneBuiltInMicrophoneAndOneOutput) {
  // The machine is built from the environment on first use, so without this reset a set variable
  // could decide what the test sees.
  sound_machine::reset();
  const auto ids = device_ids();
  // An assertion that ends the test, because the next lines index ids[0] and ids[1].
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(u32_of(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice), ids[0]);
  EXPECT_EQ(u32_of(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), ids[1]);
  EXPECT_EQ(u32_of(ids[0], kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeBuiltIn);
  EXPECT_EQ(read_clamshell_property(), false);
}

TEST_F(SoundMachine, LoadsAMachineDescription) {
  // The speaker comes first, so the microphone being the default input shows that the flag decides
  // and not the position in the list.
  const auto loaded = sound_machine::load_json(R"({
    "devices": [
      {"name": "Lautsprecher", "output": 2, "defaultOutput": true, "volume": 0.7},
      {"name": "USB-Mikrofon", "uid": "usb-1", "transport": "usb ", "input": 2, "format": "i16",
       "rate": 44100, "defaultInput": true, "signal": {"kind": "tone", "frequency": 440}}
    ],
    "processes": [{"pid": 501, "bundleId": "us.zoom.xos", "runningInput": true}],
    "lidClosed": true,
    "systemAudio": {"permission": false, "displays": 2}
  })");
  ASSERT_TRUE(loaded) << loaded.error();
  const auto ids = device_ids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(name_of(ids[1]), u"USB-Mikrofon");
  EXPECT_EQ(u32_of(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice), ids[1]);
  EXPECT_EQ(u32_of(ids[1], kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeUSB);
  EXPECT_FLOAT_EQ(sound_machine::volume(ids[0]), 0.7f);
  EXPECT_EQ(sound_machine::nominal_rate(ids[1]), 44100);
  EXPECT_EQ(read_clamshell_property(), true);
  EXPECT_FALSE(screen_capture_preflight());
  std::uint32_t size = 0;
  EXPECT_EQ(object_get_property_data_size(kAudioObjectSystemObject, {kAudioHardwarePropertyProcessObjectList}, &size),
            kNoErr);
  // One process object id of 4 bytes.
  EXPECT_EQ(size, 4u);
}

TEST_F(SoundMachine, ManualRunReadsTheFileNamedByTheEnvironment) {
  // The process id in the name keeps test runs going on at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("machine-" + std::to_string(::getpid()) + ".json");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load reads it.
  std::ofstream(path) << R"({"devices":[{"name":"Nur Lautsprecher","output":2,"defaultOutput":true}]})";
  ::setenv(kSoundMachineEnv, path.c_str(), 1);
  // Results are only collected here and asserted after the cleanup; a failing ASSERT returns at
  // once and would leave the variable and the file behind.
  const auto loaded = sound_machine::load_from_environment();
  const auto loaded_ids = device_ids();
  const std::u16string loaded_name = loaded_ids.empty() ? u"" : name_of(loaded_ids[0]);
  ::setenv(kSoundMachineEnv, (path.string() + ".missing").c_str(), 1);
  const auto missing = sound_machine::load_from_environment();
  ::unsetenv(kSoundMachineEnv);
  std::filesystem::remove(path);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded_ids.size(), 1u);
  EXPECT_EQ(loaded_name, u"Nur Lautsprecher");
  EXPECT_FALSE(missing);
  EXPECT_EQ(device_ids().size(), 2u);  // the missing file left the default machine
}

TEST_F(SoundMachine, BrokenDescriptionGivesTheDefaultMachineAndSaysWhy) {
  // The first text is malformed JSON, the second is well formed but names an unknown signal kind.
  // The second lists one device, so finding two shows that nothing of it was kept.
  for (const char* text : {"{", R"({"devices":[{"name":"X","input":1,"signal":{"kind":"chirp"}}]})"}) {
    EXPECT_FALSE(sound_machine::load_json(text)) << text;
    EXPECT_EQ(device_ids().size(), 2u) << text;
  }
}

TEST_F(SoundMachine, WavSignalLoopsTheFilesFirstChannelOrPlaysItOnce) {
  const auto path = std::filesystem::temp_directory_path() / ("signal-" + std::to_string(::getpid()) + ".wav");
  {
    // 16-bit stereo, two frames: (16384, -1), (-16384, -1).
    const std::int16_t data[] = {16384, -1, -16384, -1};
    // The inner block ends the stream's life, which flushes the file before the source opens it.
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 36 header bytes and 8 data bytes, 44 here.
    u32(36 + sizeof data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(8000);
    // Bytes per second: 8000 frames of 4 bytes, two channels of 2 bytes each.
    u32(32000);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(sizeof data);
    out.write(reinterpret_cast<const char*>(data), sizeof data);
  }
  SignalSource source;
  Signal wav;
  wav.kind = Signal::Kind::wav;
  wav.path = path.string();
  ASSERT_TRUE(source.set(wav));
  std::vector<float> got;
  // Three reads of a two-frame file, so the third must wrap to the first frame. 16384 / 32768
  // gives 0.5; the second channel's -1 would show up as a value near zero.
  for (int i = 0; i < 3; ++i) {
    got.push_back(source.value(0, 8000));
    source.advance();
  }
  EXPECT_EQ(got, (std::vector<float>{0.5f, -0.5f, 0.5f}));
  EXPECT_EQ(source.frames_left(), std::nullopt) << "a looped file never ends";
  wav.once = true;
  // Setting the signal again starts from the first frame, so both frames are left despite the
  // three advances before.
  ASSERT_TRUE(source.set(wav));
  EXPECT_EQ(source.frames_left(), 2u);
  source.advance();
  source.advance();
  EXPECT_EQ(source.frames_left(), 0u) << "played once, the file has ended";
  std::filesystem::remove(path);
  EXPECT_FALSE(source.set(wav));  // gone: plays silence
  EXPECT_EQ(source.value(0, 8000), 0.0f);
}

}  // namespace
}  // namespace plappino::platform
