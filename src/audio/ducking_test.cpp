/*
 * Runs VolumeDucker against a simulated sound machine and a gate whose answer the test sets. Each
 * fixture test starts with speakers at 0.8 as default output and an empty folder for volume.json,
 * then looks at the device volume, the file and the ducked state together. A crash is played by a
 * second ducker that knows nothing but the file. The last test covers the record's text form
 * alone.
 */
#include "audio/ducking.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "platform/sound_machine.h"

namespace plappino::audio {
namespace {

namespace fs = std::filesystem;
namespace sm = platform::sound_machine;
using namespace platform;

// The core's answer, as a test sets it.
struct FakeGate : DuckingGate {
  // False plays a core that declines, in which case `lower` is not called.
  bool wants = true;
  std::optional<std::uint64_t> last_expected;
  void run_if_dictation_wants_ducking(std::optional<std::uint64_t> expected, const std::function<void()>& lower) override {
    last_expected = expected;
    if (wants) lower();
  }
};

class Ducking : public ::testing::Test {
 protected:
  void SetUp() override {
    sm::clear();
    // The random number and the test's name keep tests that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("ducking-" + std::to_string(std::random_device{}()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    speakers_ = output("Speakers-UID", 0.8f);
    sm::set_default_output(speakers_);
    // Tells the ducker where its file belongs; the folder is still empty, so no volume is restored
    // here.
    ducker_.restore_at_start(dir_);
  }
  void TearDown() override {
    sm::reset();
    fs::remove_all(dir_);
  }
  // A `step` above zero makes the device round volumes to its multiples.
  static AudioObjectId output(std::string uid, float volume, float step = 0) {
    DeviceSpec d;
    d.name = u"Lautsprecher";
    d.uid = std::move(uid);
    d.output_channels = 2;
    d.volume = volume;
    d.volume_step = step;
    return sm::add_device(d);
  }
  fs::path file() const { return dir_ / "volume.json"; }
  std::optional<std::string> file_text() const {
    std::ifstream in(file(), std::ios::binary);
    // A missing file gives none, which differs from the empty text of an empty file.
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  AudioObjectId speakers_ = 0;
  VolumeDucker ducker_;
  FakeGate gate_;
};

TEST_F(Ducking, LowersToThirtyPercentAndPutsItBack) {
  ducker_.duck(gate_, 7);
  EXPECT_EQ(gate_.last_expected, 7u);
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.24f);
  // 0.8f x 0.3f is 0.24000001 in f32; the record keeps the exact value.
  EXPECT_EQ(file_text(), R"({"device":"Speakers-UID","original":0.8,"set":0.24000001})");
  EXPECT_TRUE(ducker_.is_ducked());
  ducker_.restore();
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(ducker_.is_ducked());
}

TEST_F(Ducking, RestoresOnlyAVolumeNobodyChanged) {
  const struct Case {
    const char* name;
    float during;
    float after;
  } cases[] = {
      {"untouched", 0.24f, 0.8f},
      {"nudged within 0.04", 0.27f, 0.8f},
      {"raised by the person", 0.5f, 0.5f},
      {"muted by the person", 0.0f, 0.0f},
  };
  // The device has 0.24 after ducking, so 0.27 is within the tolerance of 0.04, while 0.5 and 0.0
  // are outside it and stay.
  for (const auto& c : cases) {
    // The case before may have left 0.5 or 0.0, and at 0.0 ducking would not act at all.
    sm::set_volume(speakers_, 0.8f);
    ducker_.duck(gate_, std::nullopt);
    // Set on the device directly, past the ducker, as a person's own change would be.
    sm::set_volume(speakers_, c.during);
    ducker_.restore();
    EXPECT_FLOAT_EQ(sm::volume(speakers_), c.after) << c.name;
    EXPECT_FALSE(fs::exists(file())) << c.name;
  }
}

TEST_F(Ducking, QuietOrUnwantedOutputIsLeftAlone) {
  // 0.1 is the limit itself and still counts as quiet.
  for (float volume : {0.1f, 0.05f, 0.0f}) {
    sm::set_volume(speakers_, volume);
    ducker_.duck(gate_, 1);
    EXPECT_EQ(sm::volume(speakers_), volume);
    EXPECT_FALSE(fs::exists(file())) << volume;
    EXPECT_FALSE(ducker_.is_ducked());
  }
  // Loud enough to be lowered, so only the gate's refusal can keep the volume here.
  sm::set_volume(speakers_, 0.8f);
  gate_.wants = false;  // e.g. the dictation paused or ended within its first 300 ms
  ducker_.duck(gate_, 1);
  EXPECT_EQ(sm::volume(speakers_), 0.8f);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Ducking, SecondDuckWhileDuckedChangesNothingAndCyclesRepeat) {
  ducker_.duck(gate_, 1);
  // Lowering again would give 0.072 and record 0.24 as the original; the restore below would then
  // miss 0.8.
  ducker_.duck(gate_, 1);
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.24f);
  ducker_.restore();
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
  ducker_.duck(gate_, 1);
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.24f);
  ducker_.restore();
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
  ducker_.restore();  // restoring while not ducked does nothing
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
}

TEST_F(Ducking, RestoreAddressesTheDuckedDeviceByItsUid) {
  ducker_.duck(gate_, 1);
  const auto headphones = output("Headphones-UID", 0.6f);
  // The default moves while the speakers are ducked; a restore that went by the default output
  // would change the headphones.
  sm::set_default_output(headphones);
  ducker_.restore();
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
  EXPECT_FLOAT_EQ(sm::volume(headphones), 0.6f);

  ducker_.duck(gate_, 1);  // now the headphones
  // 0.6 x 0.3 is 0.18.
  EXPECT_FLOAT_EQ(sm::volume(headphones), 0.18f);
  // With the device gone there is no volume to read or write, but the restore must still clear the
  // record.
  sm::kill_device(headphones);
  ducker_.restore();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
}

TEST_F(Ducking, VolumeStepsOfTheHardwareBecomeTheRecordedSetting) {
  const auto stepped = output("Stepped-UID", 0.8f, 0.0625f);
  sm::set_default_output(stepped);
  ducker_.duck(gate_, 1);
  // 0.24 / 0.0625 is 3.84, which rounds to 4 steps, so the device keeps 0.25.
  EXPECT_FLOAT_EQ(sm::volume(stepped), 0.25f);
  EXPECT_EQ(file_text(), R"({"device":"Stepped-UID","original":0.8,"set":0.25})");
  ducker_.restore();
  // 0.8 / 0.0625 is 12.8, which rounds to 13 steps. The restore gets this far because the recorded
  // 0.25 matches the reading.
  EXPECT_FLOAT_EQ(sm::volume(stepped), 0.8125f);  // 0.8 on this hardware's steps
}

TEST_F(Ducking, NoDuckingWithoutARecordOrAWritableVolume) {
  VolumeDucker unwritable;
  // The folder doesn't exist, so the record can't be written and ducking gives up before it
  // touches the volume.
  unwritable.restore_at_start(dir_ / "missing-folder");
  unwritable.duck(gate_, 1);
  EXPECT_EQ(sm::volume(speakers_), 0.8f);
  EXPECT_FALSE(unwritable.is_ducked());

  // Here the record can be written but the volume can't, so the file made first has to disappear
  // again.
  sm::fail_property_write(speakers_, kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
                          kAudioHardwareUnspecifiedError);
  ducker_.duck(gate_, 1);
  EXPECT_EQ(sm::volume(speakers_), 0.8f);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(ducker_.is_ducked());
}

TEST_F(Ducking, WithoutAKnownFileDuckingStillWorks) {
  VolumeDucker before_start;
  // No restore_at_start came before, so the change is remembered in memory only.
  before_start.duck(gate_, 1);
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.24f);
  before_start.restore();
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
}

TEST_F(Ducking, CrashWhileDuckedIsRepairedAtTheNextStart) {
  ducker_.duck(gate_, 1);
  ASSERT_TRUE(fs::exists(file()));
  // Its own state is empty, so what it restores can come only from the file.
  VolumeDucker next_run;  // the crashed run never restored
  next_run.restore_at_start(dir_);
  EXPECT_FLOAT_EQ(sm::volume(speakers_), 0.8f);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(next_run.is_ducked());
}

TEST_F(Ducking, RecordsLeftBehindAtStart) {
  // Records hold 0.9, not the fixture's 0.8, so a restored volume can't be mistaken for the
  // initial one. In the malformed cases the device has exactly the 0.27 that would allow a
  // restore, so an unchanged volume shows that the record was refused.
  const struct Case {
    const char* name;
    std::string text;
    float volume_before;
    float volume_after;
  } cases[] = {
      {"object", R"({"device":"Speakers-UID","original":0.9,"set":0.27})", 0.27f, 0.9f},
      {"array", R"(["Speakers-UID",0.9,0.27])", 0.27f, 0.9f},
      {"changed since", R"({"device":"Speakers-UID","original":0.9,"set":0.27})", 0.5f, 0.5f},
      {"unknown device", R"({"device":"Gone-UID","original":0.9,"set":0.27})", 0.27f, 0.27f},
      {"torn", R"({"device":"Speakers-UID","orig)", 0.27f, 0.27f},
      {"missing key", R"({"device":"Speakers-UID","original":0.9})", 0.27f, 0.27f},
      {"wrong type", R"({"device":"Speakers-UID","original":"0.9","set":0.27})", 0.27f, 0.27f},
      {"duplicate key", R"({"device":"Speakers-UID","original":0.9,"set":0.27,"set":0.1})", 0.27f, 0.27f},
      {"array too short", R"(["Speakers-UID",0.9])", 0.27f, 0.27f},
      {"empty", "", 0.27f, 0.27f},
  };
  for (const auto& c : cases) {
    sm::set_volume(speakers_, c.volume_before);
    std::ofstream(file(), std::ios::binary) << c.text;
    // A fresh ducker per case, as in a new process.
    VolumeDucker next_run;
    next_run.restore_at_start(dir_);
    EXPECT_FLOAT_EQ(sm::volume(speakers_), c.volume_after) << c.name;
    // The file must go in every case, also when its text was unusable.
    EXPECT_FALSE(fs::exists(file())) << c.name;
  }
}

TEST(DuckedRecord, RoundTripsThroughItsCompactForm) {
  const Ducked d{"X", 0.7f, 0.21f};
  // As doubles these floats would print with long tails; the shortest decimals that read back as
  // the same floats are 0.7 and 0.21.
  EXPECT_EQ(ducked_json(d), R"({"device":"X","original":0.7,"set":0.21})");
  EXPECT_EQ(parse_ducked(ducked_json(d)), d);
  // Key order doesn't matter and an unknown key is ignored.
  EXPECT_EQ(parse_ducked(R"({"set":0.21,"device":"X","original":0.7,"extra":1})"), d);
  // 1e300 becomes infinity as a float, which refuses the whole record.
  EXPECT_EQ(parse_ducked(R"({"device":"X","original":1e300,"set":0.2})"), std::nullopt);
}

}  // namespace
}  // namespace plappino::audio
