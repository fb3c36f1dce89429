// The clipboard read to be kept, against owners on the test's X server that
// never answer, answer late, send without end, offer ten thousand forms or
// one of 500 MB: the read ends, asks for one form of a kind only, keeps
// what it got within its room and says when something could not be kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/subprocess.h"
#include "desktop/x11_clipboard_reader.h"
#include "support/display_in_environment.h"
#include "support/x_session.h"

namespace plappino {
namespace {

using namespace std::chrono_literals;

// The most memory this process has used so far, in bytes.
std::size_t peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

class DesktopClipboardReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
    x_.emplace();
    ASSERT_TRUE(x_->ok());
    display_.emplace(x_->display());
  }

  // An owner of the clipboard, once it holds it.
  std::optional<Child> start_owner(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.argv = {CLIPBOARD_OWNER_EXECUTABLE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = {x_->display_env()};
    options.out = Output::capture;
    auto owner = Child::start(options);
    if (!owner || !owner->wait_for_output(30s)) return std::nullopt;
    return std::move(*owner);
  }

  std::optional<test::XSession> x_;
  std::optional<test::DisplayInEnvironment> display_;
};

TEST_F(DesktopClipboardReader, EachOwnerIsReadWithinBoundsAndForOneFormOfAKind) {
  struct Case {
    const char* name;
    std::vector<std::string> owner;
    bool whole;
    bool keeps_text;
    // The forms the owner was asked for, in order.
    std::string asked;
  };
  const Case cases[] = {
      {"antwortet nie", {"silent"}, false, false, ""},
      {"antwortet spät", {"slow", "1"}, true, true, "asked UTF8_STRING\n"},
      {"sendet ohne Ende", {"endless"}, false, false, "asked UTF8_STRING\n"},
      {"10000 Formen, beantwortet", {"many", "10000", "answered"}, true, true, "asked UTF8_STRING\n"},
      {"10000 Formen, unbeantwortet", {"many", "10000", "unanswered"}, false, false, "asked UTF8_STRING\n"},
      {"ein Bild von 500 MB", {"huge", "500"}, false, false, "asked image/png\n"},
  };
  const std::size_t peak_before = peak_memory();
  desktop::X11ClipboardReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = start_owner(c.owner);
    ASSERT_TRUE(owner.has_value());
    reader.read_ahead();
    // The wait only bounds a failure: the read ends by its own limits.
    const platform::KeptClipboard kept = reader.take(120s);
    EXPECT_EQ(kept.whole, c.whole);
    if (c.keeps_text) {
      ASSERT_EQ(kept.forms.size(), 1u);
      EXPECT_EQ(kept.forms[0].first, "UTF8_STRING");
      EXPECT_EQ(kept.forms[0].second, "Inhalt des Besitzers");
    } else {
      EXPECT_TRUE(kept.forms.empty());
    }
    owner->kill(15);
    owner->wait();
    EXPECT_EQ(owner->out(), "owner\n" + c.asked);
  }
  // Near the room of one clipboard (64 MiB, grown into, and what the
  // sanitizer keeps of freed memory), far from what the owners sent: 500 MB
  // in one case and without end in another.
  EXPECT_LT(peak_memory() - peak_before, 448u * 1024 * 1024);
}

TEST_F(DesktopClipboardReader, AnOwnerThatTakesOverMeanwhileIsReadInstead) {
  desktop::X11ClipboardReader reader;
  auto silent = start_owner({"silent"});
  ASSERT_TRUE(silent.has_value());
  reader.read_ahead();
  auto answering = start_owner({"many", "3", "answered"});
  ASSERT_TRUE(answering.has_value());
  const platform::KeptClipboard kept = reader.take(120s);
  EXPECT_TRUE(kept.whole);
  ASSERT_EQ(kept.forms.size(), 1u);
  EXPECT_EQ(kept.forms[0].second, "Inhalt des Besitzers");
}

}  // namespace
}  // namespace plappino
