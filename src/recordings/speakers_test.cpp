/*
 * Tests detection, name lookup and the reading of names.json against small made-up inputs. The
 * detection tests build a level track stretch by stretch; each spoken stretch adds its frames and
 * the matching line together, so times and frame indexes agree until a test alters them on
 * purpose. The file test takes one path through several states in turn, so the order of its steps
 * matters.
 */
#include "recordings/speakers.h"

#include <gtest/gtest.h>

#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::recordings {
namespace {

using audio::LevelPair;

// After 200 silent frames the background is -90 on both channels, so both thresholds settle at
// -60, well between these two levels.
constexpr float kQuiet = -90.0f;
constexpr float kLoud = -20.0f;

// A level track built in stretches, with the lines that cover them.
struct Track {
  std::vector<LevelPair> levels;
  std::vector<Line> lines;

  // Ten frames make a second, the spacing the detection assumes.
  double now() const { return static_cast<double>(levels.size()) / 10.0; }
  void silence(int frames) { levels.insert(levels.end(), frames, {kQuiet, kQuiet}); }
  // `own` frames of the person's voice, then `other` of the far end, as one line.
  void speak(const std::string& label, int own, int other) {
    const double start = now();
    levels.insert(levels.end(), own, {kLoud, kQuiet});
    levels.insert(levels.end(), other, {kQuiet, kLoud});
    lines.push_back({label, start, now(), "x"});
  }
};

TEST(Percentile, IndexIsRoundedHalvesAway) {
  std::vector<float> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(static_cast<float>(15 - i));
  // 0.1 * 15 is 1.5 and rounds to index 2 of the sorted values 0 to 15.
  EXPECT_EQ(percentile(sixteen, 0.1), 2.0f);
  EXPECT_EQ(percentile({5, 4, 3, 2, 1, 0}, 0.5), 3.0f);
  EXPECT_EQ(percentile({}, 0.5), -100.0f);
}

TEST(DetectOwnSpeaker, NeedsFiftyActiveFarEndFrames) {
  // The 30 own frames are enough in both rounds, so only the far end's total decides.
  for (int far_end : {49, 50}) {
    Track t;
    t.silence(200);
    t.speak("Sprecher 2", 0, far_end);
    t.speak("Sprecher 1", 30, 0);
    const auto me = detect_own_speaker(t.lines, t.levels);
    EXPECT_EQ(me, far_end == 50 ? std::optional<std::string>("Sprecher 1") : std::nullopt) << far_end;
  }
}

TEST(DetectOwnSpeaker, QualifyingShareAndCount) {
  struct Case {
    int own, other;
    bool qualifies;
  };
  // 14 counted frames are one too few, 10 of 15 is about 0.67, 13 of 20 is exactly the limit of
  // 0.65, and 12 of 20 is only 0.6.
  for (const auto& c : std::vector<Case>{{10, 4, false}, {10, 5, true}, {13, 7, true}, {12, 8, false}}) {
    Track t;
    t.silence(200);
    t.speak("Sprecher 2", 0, 60);
    t.speak("Sprecher 1", c.own, c.other);
    const auto me = detect_own_speaker(t.lines, t.levels);
    EXPECT_EQ(me.has_value(), c.qualifies) << c.own << "/" << c.other;
  }
}

TEST(DetectOwnSpeaker, NoneWithoutTrackOrWithTwoCandidates) {
  Track t;
  t.silence(200);
  t.speak("Sprecher 2", 0, 60);
  t.speak("Sprecher 1", 20, 0);
  EXPECT_EQ(detect_own_speaker(t.lines, {}), std::nullopt);
  // Now two labels have own frames only, and the result is none rather than the first.
  t.speak("Sprecher 3", 20, 0);
  EXPECT_EQ(detect_own_speaker(t.lines, t.levels), std::nullopt);
}

TEST(DetectOwnSpeaker, LinesPastTheTrackOrBackwardsCountNothingBeyondIt) {
  Track t;
  t.silence(200);
  t.speak("Sprecher 2", 0, 60);
  t.speak("Sprecher 1", 20, 0);
  t.lines.back().end = 1e9;                                   // runs past the last frame
  t.lines.push_back({"Sprecher 3", 1e6, 1e6 + 5, "late"});    // after the track
  // The track has 280 frames: this line gives [280, 100) and the late one [280, 280), both empty,
  // so "Sprecher 3" stays below the minimum count.
  t.lines.push_back({"Sprecher 3", 30.0, 10.0, "backwards"});
  EXPECT_EQ(detect_own_speaker(t.lines, t.levels), "Sprecher 1");
}

TEST(ApplySpeakerNames, ReplacesWholeLabels) {
  const SpeakerNames names{{"Sprecher 12", "Anna"}, {"Sprecher 3", "Ben"}};
  const std::optional<std::string> me = "Sprecher 4";
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"Sprecher 12 und Sprecher 3.", "Anna und Ben."},
           {"Sprecher 3b", "Benb"},
           {"Sprecher x", "Sprecher x"},
           {"DankeSprecher 4!", "DankeIch!"},
           {"Sprecher 5 sagt", "Sprecher 5 sagt"},
           {"Ende Sprecher ", "Ende Sprecher "},
           {"", ""},
       }) {
    EXPECT_EQ(apply_speaker_names(c.in, names, me), c.out) << c.in;
  }
  // The label equals `me`, yet the chosen name wins over "Ich".
  EXPECT_EQ(apply_speaker_names("Sprecher 4", {{"Sprecher 4", "Eva"}}, me), "Eva");
}

// Only a missing file means no names were chosen; one that cannot be read
// or is no names record says why, and is left as it is.
TEST(ReadSpeakerNames, TellsMissingFromUnreadableAndDamaged) {
  store::TestFolder folder;
  const auto path = folder / "names.json";
  EXPECT_EQ(read_speaker_names(folder.path()), SpeakerNames{});

  const std::string damaged = "Die Namen der Sprecher lassen sich nicht lesen (die Datei ist beschädigt; benenne die Sprecher neu).";
  // In turn: an empty file, no object, a value that is no text, a label given twice, and text
  // behind the object.
  for (const char* bad : {"", "[]", "{\"Sprecher 1\":3}", "{\"Sprecher 1\":\"A\",\"Sprecher 1\":\"B\"}",
                          "{\"Sprecher 1\":\"A\"} x"}) {
    store::write_file(path, bad);
    EXPECT_EQ(read_speaker_names(folder.path()), std::unexpected(damaged)) << bad;
    EXPECT_EQ(store::read_file(path), bad);
  }

  // The content is valid, so only the lost permission can make the next read fail.
  store::write_file(path, R"({"Sprecher 1":"Anna"})");
  {
    const store::UnreadableFile unreadable(path);
    EXPECT_EQ(read_speaker_names(folder.path()),
              std::unexpected("Die Namen der Sprecher lassen sich nicht lesen (keine Berechtigung)."));
  }
  // The next two faults put something else at the same path, so it is cleared before each.
  std::filesystem::remove(path);
  store::make_read_fail(path);
  EXPECT_EQ(read_speaker_names(folder.path()),
            std::unexpected("Die Namen der Sprecher lassen sich nicht lesen (Lesefehler)."));
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(read_speaker_names(folder.path()),
            std::unexpected("Die Namen der Sprecher lassen sich nicht lesen (names.json ist ein Ordner)."));
  std::filesystem::remove(path);

  // The labels stand in reverse order here, but the map sorts them, so the order in the file does
  // not matter.
  store::write_file(path, R"({"Sprecher 2":"Ben","Sprecher 1":"Anna"})");
  EXPECT_EQ(read_speaker_names(folder.path()), (SpeakerNames{{"Sprecher 1", "Anna"}, {"Sprecher 2", "Ben"}}));
}

}  // namespace
}  // namespace plappino::recordings
