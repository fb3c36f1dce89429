/*
 * Tests the two probes against simulated platform services. The call-application tests register
 * processes with the simulated sound machine and compare what find_call_app answers; the name
 * table itself is tested directly through call_app_name. The window tests set permission, focused
 * window and responsiveness for one process and read its title. The simulators keep their state
 * between calls, so the fixtures and the table loops put it back before the next case relies on
 * it.
 */
#include "audio/input_probes.h"

#include <gtest/gtest.h>

#include "platform/sound_machine.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;
namespace ax = platform::accessibility_sim;
using namespace platform;

// Differs from the pids 100 and 101 used in the tables, so the exclusion of the own process takes
// effect just in the row that registers this number.
constexpr std::int32_t kOwnPid = 4242;

class CallAppProbe : public ::testing::Test {
 protected:
  void SetUp() override { sm::clear(); }
  void TearDown() override { sm::reset(); }
  // Registers a process without a sound-server name, so the bundle identifier is all the lookup
  // can go by. The returned object id is what fail_property needs to break single fields of this
  // process.
  static AudioObjectId process(std::int32_t pid, std::optional<std::u16string> bundle, bool input = true) {
    return sm::add_process({pid, std::move(bundle), input, std::nullopt});
  }
};

TEST(CallAppName, MatchesPrefixesCaseInsensitivelyInTableOrder) {
  // Some rows guard the direction of the comparison: "us.zoom" is itself the beginning of a longer
  // table entry and would match if the arguments were swapped. "zoomer" and "slack-term" do the
  // same for names that must match whole.
  const struct Case {
    const char* bundle;
    std::optional<std::string> want;
  } cases[] = {
      {"us.zoom.xos", "Zoom"},
      {"US.ZOOM.xos", "Zoom"},
      {"com.microsoft.teams2", "Teams"},
      {"Cisco-Systems.Spark", "Webex"},
      {"com.apple.FaceTime", "FaceTime"},
      {"com.apple.WebKit.GPU", "Browser"},
      {"com.google.Chrome.helper", "Browser"},
      {"5319275A.WhatsAppDesktop_cv1g1gvanyjgm", "WhatsApp"},
      {"org.jitsi.jitsi-meet", "Jitsi"},
      {"com.logmein.GoToMeeting", "GoTo"},
      {"arc.exe", "Browser"},
      // Linux: application ids by prefix, program files and announced names whole
      {"com.slack.Slack", "Slack"},
      {"im.riot.Riot", "Element"},
      {"zoom", "Zoom"},
      {"ZOOM VoiceEngine", "Zoom"},
      {"skypeforlinux", "Skype"},
      {"teams-for-linux", "Teams"},
      {"Discord", "Discord"},
      {"signal-desktop", "Signal"},
      {"element-desktop", "Element"},
      {"Jitsi Meet", "Jitsi"},
      {"CiscoCollabHost", "Webex"},
      {"firefox-esr", "Browser"},
      {"Google Chrome", "Browser"},
      {"chromium", "Browser"},
      {"zoomer", std::nullopt},  // a program file's name counts whole
      {"slack-term", std::nullopt},
      {"us.zoom", std::nullopt},  // shorter than the prefix
      {"com.example.recorder", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(call_app_name(c.bundle), c.want) << c.bundle;
}

TEST_F(CallAppProbe, CallApplicationWinsOverBrowserWhateverTheOrder) {
  // The browser is registered first, so a search that stopped at its first match would answer
  // "Browser".
  process(100, u"com.google.Chrome");
  process(101, u"us.zoom.xos");
  EXPECT_EQ(find_call_app(kOwnPid), "Zoom");
}

TEST_F(CallAppProbe, WhoCountsAsUsingInput) {
  // Rows expected to be skipped carry a Zoom prefix on purpose, so a lookup that cut or repaired
  // the identifier would give itself away by answering "Zoom". 0xDC00 is a low surrogate without
  // its partner and has no UTF-8 form. In the long row "us.zoom." gives 8 bytes and the filling
  // 248, together 256.
  const struct Case {
    const char* name;
    std::vector<ProcessSpec> processes;
    std::optional<std::string> want;
  } cases[] = {
      {"safari's webkit process alone", {{100, u"com.apple.WebKit.GPU", true, std::nullopt}}, "Browser"},
      {"not running input", {{100, u"us.zoom.xos", false, std::nullopt}}, std::nullopt},
      {"own process never counts", {{kOwnPid, u"us.zoom.xos", true, std::nullopt}}, std::nullopt},
      {"unknown bundle", {{100, u"com.example.recorder", true, std::nullopt}}, std::nullopt},
      {"no bundle id is skipped",
       {{100, std::nullopt, true, std::nullopt}, {101, u"com.hnc.Discord", true, std::nullopt}},
       "Discord"},
      {"bundle id that does not convert is skipped",
       {{100, std::u16string(u"us.zoom.") + char16_t(0xDC00), true, std::nullopt},
        {101, u"org.telegram.desktop", true, std::nullopt}},
       "Telegram"},
      {"bundle id of 256 bytes is skipped",
       {{100, u"us.zoom." + std::u16string(248, u'x'), true, std::nullopt}},
       std::nullopt},
      {"known by the name it gave the sound server",
       {{100, u"WEBRTC-helper", true, u"Slack"}, {101, std::nullopt, true, u"Firefox"}}, "Slack"},
      {"a browser known by its name alone", {{100, std::nullopt, true, u"Firefox"}}, "Browser"},
      {"the bundle id wins over the name", {{100, u"us.zoom.xos", true, u"Slack"}}, "Zoom"},
      {"nobody", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Without this, a process from an earlier row would still be registered and could answer for
    // the current one.
    sm::clear();
    for (const auto& p : c.processes) sm::add_process(p);
    EXPECT_EQ(find_call_app(kOwnPid), c.want) << c.name;
  }
}

TEST_F(CallAppProbe, UnreadableFieldsOfAProcess) {
  const auto unreadable_pid = process(100, u"us.zoom.xos");
  sm::fail_property(unreadable_pid, kAudioProcessPropertyPID, kAudioHardwareUnspecifiedError);
  EXPECT_EQ(find_call_app(kOwnPid), "Zoom");  // an unreadable pid does not exclude it
  // The pid fault is still in force here. A process whose input flag cannot be read counts as not
  // using input, unlike the unreadable pid above.
  sm::fail_property(unreadable_pid, kAudioProcessPropertyIsRunningInput, kAudioHardwareUnspecifiedError);
  EXPECT_EQ(find_call_app(kOwnPid), std::nullopt);
  // Makes the process readable again, so the empty answer below comes from the failing process
  // list alone.
  sm::clear_faults();
  sm::fail_property(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList,
                    kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(find_call_app(kOwnPid), std::nullopt);
}

TEST_F(CallAppProbe, OwnProcessIsThisProgram) {
  process(own_pid(), u"us.zoom.xos");
  EXPECT_EQ(find_call_app(), std::nullopt);
  // The own process stays registered, so the lookup has to pass over it and go on to the next one.
  // The neighbouring number just has to differ from the own pid.
  process(own_pid() + 1, u"com.skype.skype");
  EXPECT_EQ(find_call_app(), "Skype");
}

class WindowTitleProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ax::reset();
    ax::set_trusted(true);
  }
  void TearDown() override { ax::reset(); }
};

TEST_F(WindowTitleProbe, AnswersFromTheFocusedWindow) {
  using W = ax::FocusedWindow;
  // An absent window and a window with an absent title are different cases: the first has nothing
  // in focus, the second has a window whose title is not a string. The row with the zero gives its
  // length of 8, since the literal would otherwise end at "Vor" before the probe saw it. "\xC3"
  // opens a two-byte sequence that never gets its second byte.
  const struct Case {
    const char* name;
    std::optional<W> window;
    bool trusted;
    bool responsive;
    std::optional<std::string> want;
  } cases[] = {
      {"title", W{"Posteingang – Mail"}, true, true, "Posteingang – Mail"},
      {"empty title", W{""}, true, true, ""},
      {"title up to a zero", W{std::string("Vor\0Nach", 8)}, true, true, "Vor"},
      {"invalid UTF-8", W{"Kaputt \xC3"}, true, true, std::nullopt},
      {"not trusted", W{"Geheim"}, false, true, std::nullopt},
      {"no focused window", std::nullopt, true, true, std::nullopt},
      {"title not a string", W{std::nullopt}, true, true, std::nullopt},
      {"does not answer in time", W{"Hängt"}, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // All three settings are made anew for each row, because the simulator would otherwise keep
    // the refusal or the silence of an earlier one.
    ax::set_trusted(c.trusted);
    ax::set_focused_window(77, c.window);
    ax::set_unresponsive(77, !c.responsive);
    EXPECT_EQ(focused_window_title(77), c.want) << c.name;
  }
}

}  // namespace
}  // namespace plappino::audio
