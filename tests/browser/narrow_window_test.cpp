// The main window at 380 px, the narrowest a person is likely to make it:
// no tab pushes the page sideways, a long microphone name leaves its hint
// alone, and the waiting banners say "Wird nachgeholt" once.
#include <gtest/gtest.h>

#include "browser/program_pages.h"
#include "recordings/test_recordings.h"

namespace plappino::test {
namespace {

// What the queue stores for a server out of reach.
constexpr const char* kQueueError = "Keine Verbindung zum Plappino-Server. Wird nachgeholt.";
constexpr const char* kLongMic = "Kabelgebundenes USB-Headset mit Geräuschunterdrückung und Stummschalter (Analog Stereo)";

class NarrowWindow : public ProgramPagesTest {
 protected:
  void write_waiting(const std::string& id, recordings::RecordingKind kind) {
    auto meta = recordings::new_meta(id, kind, recordings::RecordingState::pending);
    meta.created_at = kNow - 600'000;
    meta.ended_at = kNow - 540'000;
    meta.error = kQueueError;
    meta.attempts = 1;
    // Not due before the test ends: the worker leaves it as written.
    meta.next_try = static_cast<std::uint64_t>(kNow) + 86'400'000;
    write_data_file(std::filesystem::path("recordings") / id / "meta.json", recordings::serialize_meta(meta));
  }
};

TEST_F(NarrowWindow, NoTabScrollsSidewaysAndTheBannersSayItOnce) {
  ASSERT_TRUE(platform::sound_machine::load_json(std::string(R"({"devices": [
      {"name": "Eingebautes Mikrofon", "uid": "built-in", "input": 1, "defaultInput": true},
      {"name": ")") + kLongMic + R"(", "uid": "usb-1", "transport": "usb ", "input": 1}]})"));
  write_data_file("settings.json", Json{{"mic", kLongMic}});
  write_waiting("20260310-085000-d", recordings::RecordingKind::dictation);
  write_waiting("20260310-085000-m", recordings::RecordingKind::meeting);
  start();
  const Json found = drive("drive_narrow_window.js");
  SCOPED_TRACE(found.dump(2));
  ASSERT_TRUE(found.is_object());

  for (const char* tab : {"einstellungen", "meetings", "verlauf", "konto", "hilfe"}) {
    const Json& shown = found["tabs"][tab];
    EXPECT_EQ(shown["sideways"], 0) << tab << ": " << shown["wide"].dump();
  }
  EXPECT_EQ(found["mic"], kLongMic);
  EXPECT_EQ(found["micOverHint"], false);

  EXPECT_EQ(found["meetingBanner"]["text"], "Die Aufnahme ist gespeichert. Keine Verbindung zum Plappino-Server.");
  EXPECT_EQ(found["meetingBanner"]["saysLater"], 1);
  EXPECT_EQ(found["pendingBanner"]["text"],
            "Ein Diktat wartet auf den Server. Die Aufnahme ist gespeichert. Keine Verbindung zum Plappino-Server.");
  EXPECT_EQ(found["pendingBanner"]["saysLater"], 1);
}

}  // namespace
}  // namespace plappino::test
