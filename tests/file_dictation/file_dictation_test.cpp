// The file-dictation command line, run as the built program against the fake
// server with a temporary home folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "audio/wav.h"
#include "base/subprocess.h"
#include "recordings/file_dictation.h"
#include "recordings/meta.h"
#include "store/history.h"
#include "store/test_folder.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/private_modes.h"
#include "support/small_disk.h"

namespace plappino {
namespace {

namespace fs = std::filesystem;

// Makes a 440 Hz sine at 16,000 samples per second, so tone(2.0, 0.3) holds 32,000 samples with a
// peak of 0.3. A fraction of a sample is cut off. The amplitude lets a test choose between audio
// that counts as speech (0.3) and near silence (0.001).
std::vector<float> tone(double seconds, float amplitude) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
  return samples;
}

// A 16 kHz 16-bit PCM file of two channels.
std::string stereo_wav(const std::vector<float>& left, const std::vector<float>& right) {
  // Appends the lowest `bytes` bytes of value, least significant first, as WAV fields need:
  // put(out, 16000, 4) writes 80 3E 00 00, since 16000 is 0x3E80.
  auto put = [](std::string& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
  };
  // A frame takes four bytes, two channels of two bytes each; three seconds are 48,000 frames and
  // 192,000 data bytes. The length comes from left alone, so right must hold at least as many
  // samples.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(left.size() * 4);
  std::string out = "RIFF";
  // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8
  // for the header of the data chunk, then the samples. That makes the 36.
  put(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  // The order of the format fields is fixed: chunk length 16, format 1 (PCM), two channels, the
  // sample rate, bytes per second, bytes per frame, bits per sample. The 64,000 bytes per second
  // and the 4 bytes per frame must agree with the rate, the channels and the 16 bits.
  put(out, 16, 4);
  put(out, 1, 2);
  put(out, 2, 2);
  put(out, 16000, 4);
  put(out, 16000 * 4, 4);
  put(out, 4, 2);
  put(out, 16, 2);
  out += "data";
  put(out, data_bytes, 4);
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Left goes before right within each frame. The cast to an unsigned 16-bit value keeps the
    // bits of a negative sample, so -1 is written as FF FF.
    put(out, static_cast<std::uint16_t>(audio::sample_to_i16(left[i])), 2);
    put(out, static_cast<std::uint16_t>(audio::sample_to_i16(right[i])), 2);
  }
  return out;
}

// Gives each test a home folder, a server and scripted answers of its own. A test sets the answer,
// writes an audio file into the home, starts the program with run, then compares its output, the
// requests the server recorded and the files under data().
class FileDictationTest : public ::testing::Test {
 protected:
  FileDictationTest() : fake_(server_) {}

  // The stream is a temporary that closes at the end of its statement, so the bytes are handed
  // over before the path is returned and the program can read them at once.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = home_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path write_mono(const std::string& name, const std::vector<float>& samples) {
    const auto bytes = audio::encode_wav(samples);
    return write(name, std::string(bytes.begin(), bytes.end()));
  }

  // Lies below the HOME that run hands to the program, so the tests look where the program writes.
  // The WAV files go directly into the home, outside this folder, which matters where a test puts
  // a small disk here.
  fs::path data() const { return home_.path() / ".local/share/plappino"; }
  fs::path file_recordings() const { return data() / "recordings-datei"; }

  // Starts the program and waits for it, with both output streams captured separately. The
  // environment list is built afresh and names neither a display nor any VOXHAFEN_TEST_ variable;
  // tests that need one pass it in extra_env.
  RunOutput run(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    std::vector<std::string> argv = {PLAPPINO_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"HOME=" + home_.path().string(), "VOXHAFEN_API=" + server_.base(),
                                    "PATH=" + std::string(std::getenv("PATH")), "LANG=C.UTF-8"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // The limit only bounds a hung run: a run under sanitizers on a loaded
    // machine took over a minute.
    auto result = run_process({.argv = argv, .env = env, .working_dir = std::nullopt, .out = Output::capture, .err = Output::capture},
                              std::chrono::minutes(3));
    // A run that could not be carried out fails the test here, but the test goes on with an empty
    // RunOutput, so the checks after it may fail as well.
    EXPECT_TRUE(result.has_value());
    return result.value_or(RunOutput{});
  }

  store::TestFolder home_;
  // Must stay declared before fake_, which takes it in its constructor: members are built in this
  // order and destroyed in reverse, so fake_ never outlives the server it was given.
  test::FakeServer server_;
  test::FakeTranscription fake_;
};

// Standard output must hold the text and one line break, nothing else, so that it can be piped on;
// the quota and the original wording of a rewrite belong on standard error.
TEST_F(FileDictationTest, ADictationPrintsOnlyTheTextAndKeepsItInTheHistory) {
  fake_.set_dictation({.text = "Das ist ein Test.", .kind = "rewrite", .original = "das is ein test"});
  const RunOutput out = run({"--datei", write_mono("a.wav", tone(2.0, 0.3)).string()});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_EQ(out.out, "Das ist ein Test.\n");
  EXPECT_NE(out.err.find("Minuten"), std::string::npos) << out.err;  // the quota line
  EXPECT_NE(out.err.find("(umgeschrieben; original: das is ein test)\n"), std::string::npos) << out.err;
  const auto history = store::load_history(data());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "Das ist ein Test.");
  EXPECT_EQ(history[0].original, "das is ein test");

  const auto sent = server_.requests_to("POST", test::kDictatePath);
  ASSERT_EQ(sent.size(), 1u);
  const auto audio = test::find_part(sent[0], "audio");
  ASSERT_TRUE(audio.has_value());
  // The upload is decoded as M4A although the input was a WAV, and its length may differ by 0.05
  // s. Audio that cannot be decoded counts as 0 seconds and fails.
  EXPECT_NEAR(test::decoded_m4a_seconds(audio->content).value_or(0), 2.0, 0.05);
  EXPECT_FALSE(test::find_part(sent[0], "context").has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(file_recordings()), fs::directory_iterator()), 1);
}

// Settings that cannot be read do not say whether the person keeps a
// history: the text is printed, history.json gets nothing, and the record
// owes the entry for the program to add or drop once the settings read.
TEST_F(FileDictationTest, SettingsThatCannotBeReadAddNothingToTheHistory) {
  // A folder in place of the file makes the settings unreadable whatever the user's rights, even
  // for root. The entry inside keeps the folder from being replaced by a plain rename and shows at
  // the end that it was left alone.
  fs::create_directories(data() / "settings.json" / "inside");
  const RunOutput out = run({"--datei", write_mono("a.wav", tone(2.0, 0.3)).string()});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_EQ(out.out, "Das ist ein Test.\n");
  EXPECT_NE(out.err.find("Deine Einstellungen lassen sich nicht lesen (settings.json ist ein Ordner). Es gelten die "
                         "Standardwerte.\n"),
            std::string::npos)
      << out.err;
  EXPECT_FALSE(fs::exists(data() / "history.json"));
  // Takes the first entry of the folder, which is the recording of this one run. The iterator is
  // dereferenced unchecked, so the recording must exist.
  const auto meta = recordings::read_meta(fs::directory_iterator(file_recordings())->path());
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->history_owed_at);
  EXPECT_TRUE(fs::exists(data() / "settings.json" / "inside"));
}

// The line names the display that did not answer, or that none is named.
TEST_F(FileDictationTest, PastingWithoutADesktopSaysWhyAndStillPrintsTheText) {
  fake_.set_dictation({.text = "Ohne Desktop."});
  int unserved = 4700;
  // Looks upwards from 4700 for a display number with neither a socket nor a lock file, so that no
  // X server running on the machine answers by chance.
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unserved)) ||
         fs::exists("/tmp/.X" + std::to_string(unserved) + "-lock"))
    ++unserved;
  const std::string display = ":" + std::to_string(unserved);
  struct Case {
    std::vector<std::string> env;
    std::string why;
  };
  // The first case adds nothing to the environment, and run names no display itself; the second
  // names a display that nobody serves.
  const Case cases[] = {
      {{}, "Weder DISPLAY noch WAYLAND_DISPLAY nennt eine Anzeige."},
      {{"DISPLAY=" + display}, "Die X11-Anzeige „" + display + "“ aus DISPLAY antwortet nicht."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunOutput out = run({"--datei", write_mono("a.wav", tone(2.0, 0.3)).string(), "--einfuegen"}, c.env);
    // A paste that cannot happen is only reported: the dictation succeeded, so the status stays 0
    // and the text is still printed.
    EXPECT_EQ(out.status.code, 0) << out.err;
    EXPECT_EQ(out.out, "Ohne Desktop.\n");
    EXPECT_NE(out.err.find("einfügen: braucht einen Desktop; der Text steht nur hier. " + c.why + "\n"),
              std::string::npos)
        << out.err;
  }
}

TEST_F(FileDictationTest, TheServersControlCharactersNeverReachTheTerminal) {
  // A colour sequence, a bell, a NUL and a right-to-left mark.
  const std::string hostile = std::string("\x1b[31mrot\x07 Hallo") + '\0' + " Welt\u200f!";
  // The NUL is added as a single character, because a string built from a plain literal would end
  // at it and lose what follows.
  const std::string hostile_original = std::string("\x1b[1mvorher\x07") + '\0' + "\u202e";
  fake_.set_dictation({.text = hostile, .kind = "rewrite", .original = hostile_original});
  const RunOutput out = run({"--datei", write_mono("a.wav", tone(2.0, 0.3)).string()});
  EXPECT_EQ(out.status.code, 0) << out.err;
  // Only the control characters go, not the printable rest of a sequence: from ESC followed by
  // "[31m" the harmless "[31m" remains as text.
  EXPECT_EQ(out.out, "[31mrot Hallo Welt!\n");
  EXPECT_NE(out.err.find("(umgeschrieben; original: [1mvorher)\n"), std::string::npos) << out.err;
  // The NUL needs its length given. Without it the view would be empty, and an empty string is
  // found in every output, so the check would fail each time.
  const std::string_view controls[] = {"\x1b", "\x07", std::string_view("\0", 1), "\u200f", "\u202e"};
  for (const std::string_view control : controls) {
    EXPECT_EQ(out.out.find(control), std::string::npos);
    EXPECT_EQ(out.err.find(control), std::string::npos);
  }
  // The program's own files of the run are the person's alone.
  EXPECT_EQ(test_support::entries_not_private(data()), std::vector<std::string>{});
}

// Status 1 stands for audio that was read but is not worth sending, status 2 for a file that is
// not given or cannot be used. In both cases nothing is printed, kept or uploaded.
TEST_F(FileDictationTest, RefusedFilesAndAudio) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err_start;
  };
  const std::string missing = (home_.path() / "fehlt.wav").string();
  // Building the table also writes its audio files. The first clip is loud enough but lasts only
  // 0.4 s; the second lasts 3 s but is almost silent, so each is refused for a different reason.
  const Case cases[] = {
      {"too short", {"--datei", write_mono("kurz.wav", tone(0.4, 0.3)).string()}, 1,
       "stille oder zu kurz, nicht gesendet\n"},
      {"near silence", {"--datei", write_mono("leise.wav", tone(3.0, 0.001)).string()}, 1,
       "stille oder zu kurz, nicht gesendet\n"},
      {"no path after --datei", {"--datei"}, 2, "datei: "},
      {"missing file", {"--datei", missing}, 2, "datei: "},
      {"not a WAV", {"--datei", write("text.wav", "kein Audio, nur Text").string()}, 2, "datei: keine WAV-Datei\n"},
  };
  for (const Case& c : cases) {
    const RunOutput out = run(c.args);
    EXPECT_EQ(out.status.code, c.code) << c.name << ": " << out.err;
    EXPECT_TRUE(out.err.starts_with(c.err_start)) << c.name << ": " << out.err;
    EXPECT_EQ(out.out, "") << c.name;
    // The cases share one home, so a folder left behind by one of them would also show in those
    // after it.
    EXPECT_FALSE(fs::exists(file_recordings())) << c.name;
  }
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 0u);
}

TEST_F(FileDictationTest, AFailedUploadNamesTheFolderItStaysIn) {
  fake_.replace_answer(test::kDictatePath, test::json_answer(400, R"({"message":"Nicht mit uns."})"));
  const RunOutput out = run({"--datei", write_mono("a.wav", tone(1.0, 0.3)).string()});
  EXPECT_EQ(out.status.code, 1);
  EXPECT_EQ(out.out, "");
  ASSERT_TRUE(out.err.starts_with("fehler: ")) << out.err;
  // The folder is read from the disk and not from the message, so the next check proves that the
  // path told to the user is the one that exists.
  const fs::path folder = fs::directory_iterator(file_recordings())->path();
  EXPECT_NE(out.err.find(" (aufnahme bleibt in " + folder.string() + ")\n"), std::string::npos) << out.err;
  EXPECT_TRUE(store::load_history(data()).empty());
}

TEST_F(FileDictationTest, AnAnswerTheDiskHasNoRoomForIsStillPrinted) {
  const test_support::SmallDisk disk(data());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  // The disk is full from the moment the server has the dictation.
  fake_.make_dictation_with([&](const test::RecordedRequest&) -> std::expected<test::FakeDictation, test::FakeAnswer> {
    // Filled while the request is being answered: the recording had room to be stored and sent,
    // and only what comes after the answer meets a full disk.
    disk.fill();
    return test::FakeDictation{.text = "Bezahlt ist bezahlt."};
  });
  const RunOutput out = run({"--datei", write_mono("a.wav", tone(1.0, 0.3)).string()});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_EQ(out.out, "Bezahlt ist bezahlt.\n");
  EXPECT_NE(out.err.find("speichern: Konnte nicht speichern. Der Text steht nur hier.\n"), std::string::npos) << out.err;
  // Failing to store the answer must not lead to a second upload of the same dictation.
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 1u);
}

// Room for the record but not for the history's rewrite: the record owes
// the entry, as in the application, whose worker adds it later.
TEST_F(FileDictationTest, AnEntryTheHistoryHasNoRoomForIsOwedByTheRecord) {
  const fs::path wav = write_mono("a.wav", tone(1.0, 0.3));
  const test_support::SmallDisk disk(data());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  std::string list = "[";
  // Eighty entries of about 1,020 bytes make a list of some 81,600 bytes, far more than the 48 KiB
  // freed later, so a rewrite beside the old file cannot fit.
  for (int at = 80; at >= 1; --at)
    list += (at < 80 ? "," : "") + std::string(R"({"at":)") + std::to_string(at) + R"(,"text":")" +
            std::string(1000, 'a') + "\"}";
  store::write_file(data() / "history.json", list + "]");
  const std::string before = store::read_file(data() / "history.json");
  const fs::path spare = data() / "spare";
  fake_.make_dictation_with([&](const test::RecordedRequest&) -> std::expected<test::FakeDictation, test::FakeAnswer> {
    // The order counts: the spare file takes 49,152 bytes, the rest of the disk is filled around
    // it, and removing it leaves about that much free. This is enough for the small record but not
    // for the history.
    std::ofstream(spare) << std::string(48 * 1024, 's');
    disk.fill();
    fs::remove(spare);
    return test::FakeDictation{.text = "Nicht verloren."};
  });
  const RunOutput out = run({"--datei", wav.string()});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_EQ(out.out, "Nicht verloren.\n");
  EXPECT_NE(out.err.find("Der Text ist nicht im Verlauf gespeichert: kein Speicherplatz mehr.\n"), std::string::npos)
      << out.err;
  const fs::path folder = fs::directory_iterator(file_recordings())->path();
  const auto meta = recordings::read_meta(folder);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->text, "Nicht verloren.");
  EXPECT_TRUE(meta->history_owed_at) << "the mark is on disk";
  // The failed rewrite must leave the old list whole, byte for byte.
  EXPECT_EQ(store::read_file(data() / "history.json"), before);
}

TEST_F(FileDictationTest, ADiskAlreadyFullSaysSoInGermanAndLeavesNoFolder) {
  const fs::path wav = write_mono("a.wav", tone(1.0, 0.3));
  const test_support::SmallDisk disk(data());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  disk.fill();
  // Both modes have to stop at the same point, before any upload, with the same message and status
  // 2.
  for (const bool meeting : {false, true}) {
    SCOPED_TRACE(meeting ? "meeting" : "dictation");
    const RunOutput out = run(meeting ? std::vector<std::string>{"--meeting", "--datei", wav.string()}
                                      : std::vector<std::string>{"--datei", wav.string()});
    EXPECT_EQ(out.status.code, 2) << out.err;
    EXPECT_EQ(out.out, "");
    EXPECT_NE(out.err.find("speichern: Kein Speicherplatz mehr.\n"), std::string::npos) << out.err;
    // Either the parent folder was never made or it is empty; an iterator equal to the end
    // iterator means no entries. The existence check comes first because opening an iterator on a
    // missing folder throws.
    const bool nothing_left =
        !fs::exists(file_recordings()) || fs::directory_iterator(file_recordings()) == fs::directory_iterator();
    EXPECT_TRUE(nothing_left) << "no folder of the recording stays behind";
  }
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 0u);
  EXPECT_EQ(server_.count("POST", test::kTranscribePath), 0u);
}

TEST_F(FileDictationTest, AStereoMeetingPrintsTheMinutesAndSpeakerHints) {
  fake_.set_minutes(R"({"title":"Planung","summary":"Alles klar.","decisions":[],"todos":["Bericht schreiben"],)"
                    R"("questions":[],"names":[{"speaker":"Sprecher 1","name":"Anna","confidence":0.876}],)"
                    R"("template":"standard","sections":[]})");
  // The left channel is the louder one, 0.3 against 0.05, which gives the level track something to
  // tell the own voice by.
  const RunOutput out = run({"--meeting", "--datei", write("m.wav", stereo_wav(tone(3.0, 0.3), tone(3.0, 0.05))).string()});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_NE(out.out.find("Planung"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("Bericht schreiben"), std::string::npos) << out.out;
  EXPECT_TRUE(out.out.ends_with("\n"));
  EXPECT_NE(out.err.find("ich: "), std::string::npos) << out.err;
  // The confidence is printed with two decimals, so 0.876 becomes 0.88.
  EXPECT_NE(out.err.find("vorschlag: Sprecher 1 = Anna (0.88)\n"), std::string::npos) << out.err;
  const fs::path folder = fs::directory_iterator(file_recordings())->path();
  // Three seconds are 30 steps of 100 ms, and 30 times 2 bytes gives 60.
  EXPECT_EQ(fs::file_size(folder / "levels.bin"), 60u);  // two bytes per 100 ms
  // Both channels travel in a single transcription request.
  EXPECT_EQ(server_.count("POST", test::kTranscribePath), 1u);
  EXPECT_EQ(server_.count("POST", test::kSummaryPath), 1u);
}

// Printed minutes never name the speakers by their labels in place of the
// names chosen for them: names that cannot be read are a refusal with the
// reason, and the file stays as it is.
TEST_F(FileDictationTest, AMeetingWhoseNamesCannotBeReadPrintsNoMinutes) {
  // The folder named names.json can only be planted once the recording has a folder of its own,
  // which is the case when the summary is requested. The program then meets it when it prints the
  // minutes.
  server_.set_observer([this](const test::RecordedRequest& request, const test::FakeAnswer&) {
    if (request.path == test::kSummaryPath)
      fs::create_directories(fs::directory_iterator(file_recordings())->path() / "names.json" / "inside");
  });
  const RunOutput out = run({"--meeting", "--datei", write_mono("m.wav", tone(3.0, 0.3)).string()});
  EXPECT_EQ(out.status.code, 1) << out.err;
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("protokoll: Die Namen der Sprecher lassen sich nicht lesen (names.json ist ein Ordner).\n"),
            std::string::npos)
      << out.err;
  EXPECT_TRUE(fs::exists(fs::directory_iterator(file_recordings())->path() / "names.json" / "inside"));
}

TEST_F(FileDictationTest, AOneChannelMeetingPrintsNoLineWithoutMeaning) {
  // Without the computer's sound there is no level track to find the own
  // voice by, so there is nobody to name as "ich".
  const RunOutput out = run({"--meeting", "--datei", write_mono("m.wav", tone(3.0, 0.3)).string()});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_FALSE(out.out.empty());
  // Wholly empty: neither a line for the own voice nor a suggested speaker name may appear.
  EXPECT_EQ(out.err, "");
}

TEST_F(FileDictationTest, TheContextComesFromTheEnvironment) {
  const fs::path wav = write_mono("a.wav", tone(1.0, 0.3));
  // The spaces around the material are there to be trimmed. No tone is passed, so the expected
  // "formal" has to follow from the field "mail".
  const RunOutput out = run({"--datei", wav.string()},
                            {"VOXHAFEN_TEST_FIELD=mail", "VOXHAFEN_TEST_MATERIAL=  Sehr geehrte  ",
                             "VOXHAFEN_TEST_FORMULATE=1"});
  EXPECT_EQ(out.status.code, 0) << out.err;
  const auto sent = server_.requests_to("POST", test::kDictatePath);
  ASSERT_EQ(sent.size(), 1u);
  const auto context = test::find_part(sent[0], "context");
  ASSERT_TRUE(context.has_value());
  for (const char* member : {R"("material":"Sehr geehrte")", R"("formulate":true)", R"("tone":"formal")"})
    EXPECT_NE(context->content.find(member), std::string::npos) << context->content;
}

// Checks the reading of the variables directly, without starting the program. A missing or invalid
// field means no context at all, even when material and the wish to formulate are set.
TEST(FileDictationContext, VariablesTable) {
  struct Case {
    const char* field;
    const char* material;
    const char* formulate;
    const char* tone_setting;
    std::optional<recordings::ContextFile> expected;
  };
  using recordings::ContextFile;
  // Among these values only "1" turns formulating on; "true" and "11" do not. With "auto" the tone
  // follows the field: mail is formal, chat casual, other has none. A chosen tone wins over the
  // field, as the third row shows.
  const Case cases[] = {
      {"mail", nullptr, nullptr, "auto", ContextFile{"mail", std::nullopt, false, "formal"}},
      {"chat", nullptr, "true", "auto", ContextFile{"chat", std::nullopt, false, "casual"}},
      {"chat", nullptr, "11", "formal", ContextFile{"chat", std::nullopt, false, "formal"}},
      {"other", "x", "1", "auto", ContextFile{"other", "x", true, std::nullopt}},
      {nullptr, "Material ohne Feld", "1", "auto", std::nullopt},
      {"\xFF", nullptr, nullptr, "auto", std::nullopt},  // not valid text: unset
  };
  for (const Case& c : cases) {
    // A null value removes the variable, so nothing set for one row reaches the next.
    auto set = [](const char* name, const char* value) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    };
    set("VOXHAFEN_TEST_FIELD", c.field);
    set("VOXHAFEN_TEST_MATERIAL", c.material);
    set("VOXHAFEN_TEST_FORMULATE", c.formulate);
    EXPECT_EQ(recordings::context_from_environment(c.tone_setting), c.expected) << (c.field ? c.field : "-");
  }
  // The variables belong to the whole test process, so they are removed for the tests that run
  // after this one.
  for (const char* name : {"VOXHAFEN_TEST_FIELD", "VOXHAFEN_TEST_MATERIAL", "VOXHAFEN_TEST_FORMULATE"}) unsetenv(name);
}

// The shortest accepted length is inclusive: 0.49 s (7,840 samples) is refused, 0.5 s (8,000)
// passes.
TEST(FileDictationGate, LengthAndSpeech) {
  EXPECT_FALSE(recordings::passes_file_gate(tone(0.49, 0.3)));
  EXPECT_TRUE(recordings::passes_file_gate(tone(0.5, 0.3)));
  std::vector<float> two_windows = tone(0.2, 0.3);
  // Padded with silence to a full second, so the clip is long enough and only the amount of speech
  // can decide.
  two_windows.resize(16000, 0.0f);
  EXPECT_FALSE(recordings::passes_file_gate(two_windows));  // 0.2 s of speech
  std::vector<float> three_windows = tone(0.3, 0.3);
  three_windows.resize(16000, 0.0f);
  // With 0.3 s of tone in the same second the clip passes, so the limit lies above 0.2 s and at
  // most at 0.3 s.
  EXPECT_TRUE(recordings::passes_file_gate(three_windows));
}

}  // namespace
}  // namespace plappino
