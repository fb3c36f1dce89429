// The clipboard read to be kept, against owners on the test's X server that
// never answer, answer late, send without end, offer ten thousand forms or
// one of 500 MB: the read ends, keeps what it got within its room and its
// number of forms and says when something could not be kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "base/subprocess.h"
#include "desktop/x11_clipboard_reader.h"
#include "desktop/x11_selection_connection.h"
#include "clipboard_owner_process.h"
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

// Bytes that begin as a PNG does, at least `size` of them, written to the
// test's folder under `name` for an owner to hand over.
struct TestPicture {
  std::string bytes;
  std::string file;
};

TestPicture write_test_picture(const std::string& name, std::size_t size) {
  TestPicture picture{"\x89PNG\r\n\x1a\n", ::testing::TempDir() + "/" + name};
  for (unsigned i = 0; picture.bytes.size() < size; ++i) picture.bytes += static_cast<char>(i * 7919u % 251);
  std::ofstream(picture.file, std::ios::binary) << picture.bytes;
  return picture;
}

class DesktopClipboardReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
    x_.emplace();
    ASSERT_TRUE(x_->ok());
    display_.emplace(x_->display());
  }

  std::optional<Child> start_owner(const std::vector<std::string>& args) {
    return test::start_clipboard_owner(*x_, args);
  }

  std::optional<test::XSession> x_;
  std::optional<test::DisplayInEnvironment> display_;
};

TEST_F(DesktopClipboardReader, EachOwnerIsReadWithinBoundsAndForOneFormOfAKind) {
  struct Case {
    const char* name;
    std::vector<std::string> owner;
    bool whole;
    // How many forms are kept, the text first.
    std::size_t kept;
    // The forms the owner was asked for first, in order.
    std::string asked;
  };
  const Case cases[] = {
      {"antwortet nie", {"silent"}, false, 0, ""},
      {"antwortet spät", {"slow", "1"}, true, 1, "asked UTF8_STRING\n"},
      {"sendet ohne Ende", {"endless"}, false, 0, "asked UTF8_STRING\n"},
      // As many forms as are kept, the rest said to be lost.
      {"10000 Formen, beantwortet", {"many", "10000", "answered"}, false, platform::kMaxClipboardForms,
       "asked UTF8_STRING\nasked application/x-form-0\nasked application/x-form-1\n"},
      {"10000 Formen, unbeantwortet", {"many", "10000", "unanswered"}, false, 0, "asked UTF8_STRING\n"},
      {"ein Bild von 500 MB", {"huge", "500"}, false, 0, "asked image/png\n"},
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
    ASSERT_EQ(kept.forms.size(), c.kept);
    if (c.kept > 0) {
      EXPECT_EQ(kept.forms[0].target, "UTF8_STRING");
      for (const auto& form : kept.forms) EXPECT_EQ(form.bytes, "Inhalt des Besitzers") << form.target;
    }
    owner->kill(15);
    owner->wait();
    EXPECT_TRUE(owner->out().starts_with("owner\n" + c.asked)) << owner->out().substr(0, 400);
    if (c.asked.empty()) {
      EXPECT_EQ(owner->out(), "owner\n");
    }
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
  // The text and its three forms of its own.
  ASSERT_EQ(kept.forms.size(), 4u);
  for (const auto& form : kept.forms) EXPECT_EQ(form.bytes, "Inhalt des Besitzers") << form.target;
}

// A picture its owner is still encoding when the paste comes is not waited
// for: the read goes on after another program (the paste) took the
// clipboard, and hands over the picture whole once it came.
TEST_F(DesktopClipboardReader, APictureStillComingAtTheTakeIsHandedOverOnceItCame) {
  const TestPicture picture = write_test_picture("spaet.png", 300 * 1024);
  auto owner = start_owner({"late", "3", picture.file});
  ASSERT_TRUE(owner.has_value());
  desktop::X11ClipboardReader reader;
  reader.read_ahead();
  auto came = std::make_shared<std::promise<platform::KeptClipboard>>();
  auto late = came->get_future();
  const platform::KeptClipboard taken =
      reader.take(0ms, [came](platform::KeptClipboard kept) { came->set_value(std::move(kept)); });
  ASSERT_TRUE(taken.coming);
  EXPECT_TRUE(taken.forms.empty());
  // The paste takes the clipboard while the owner still encodes.
  ASSERT_TRUE(x_->run({"sh", "-c", "printf 'Diktat' | xclip -selection clipboard"}));
  ASSERT_EQ(late.wait_for(120s), std::future_status::ready) << "das Bild kommt nie an";
  const platform::KeptClipboard kept = late.get();
  EXPECT_TRUE(kept.whole);
  ASSERT_EQ(kept.forms.size(), 1u);
  EXPECT_EQ(kept.forms[0].target, "image/png");
  EXPECT_EQ(kept.forms[0].type, "image/png");
  EXPECT_TRUE(kept.forms[0].bytes == picture.bytes) << kept.forms[0].bytes.size() << " Bytes";
  owner->wait();
  EXPECT_EQ(owner->out(), "owner\nasked image/png\n");
}

// A busy owner hands a picture over in parts, each step a few seconds
// late: more than one step may take in all, and still kept whole, as the
// owner keeps getting on.
TEST_F(DesktopClipboardReader, APictureHandedOverSlowlyInPartsIsKeptWhole) {
  // Three parts and the closing empty one, 4 s apart: 20 s in all.
  const TestPicture picture = write_test_picture("tropfend.png", 600 * 1024);
  auto owner = start_owner({"dripping", "4", picture.file});
  ASSERT_TRUE(owner.has_value());
  desktop::X11ClipboardReader reader;
  reader.read_ahead();
  const platform::KeptClipboard kept = reader.take(180s);
  EXPECT_TRUE(kept.whole);
  ASSERT_EQ(kept.forms.size(), 1u);
  EXPECT_EQ(kept.forms[0].target, "image/png");
  EXPECT_TRUE(kept.forms[0].bytes == picture.bytes) << kept.forms[0].bytes.size() << " Bytes";
}

// What the program offers itself is taken in the process: its own
// connection is never asked over X, where its loop may be busy serving a
// large picture or answer after the paste with the pasted text. Here the
// owner the reader is told is the program's own never answers.
TEST_F(DesktopClipboardReader, TheProgramsOwnClipboardIsNeverAskedOverX) {
  auto silent = start_owner({"silent"});
  ASSERT_TRUE(silent.has_value());
  desktop::SelectionConnection x;
  ASSERT_TRUE(x.ok());
  const Window own = x.owner(x.atom("CLIPBOARD"));
  ASSERT_NE(own, static_cast<Window>(None));
  desktop::X11ClipboardReader reader(own);
  reader.read_ahead();
  const platform::KeptClipboard kept = reader.take(0ms, [](platform::KeptClipboard) {});
  // Asked, the silent owner would have left the read unfinished; not
  // asked, nothing of it is said to be kept.
  EXPECT_FALSE(kept.coming);
  EXPECT_FALSE(kept.whole);
  EXPECT_TRUE(kept.forms.empty());
  silent->kill(15);
  silent->wait();
  EXPECT_EQ(silent->out(), "owner\n");
}

// A request cut off leaves its window behind for a late answer; they do
// not pile up.
TEST_F(DesktopClipboardReader, WindowsLeftBehindByCutOffRequestsAreDestroyed) {
  auto silent = start_owner({"silent"});
  ASSERT_TRUE(silent.has_value());
  desktop::SelectionConnection x;
  ASSERT_TRUE(x.ok());
  Display* display = x.display();
  const Window root = DefaultRootWindow(display);
  // A window of the connection's own client, to know its others by.
  const Window mine = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const auto windows = [&] {
    Window parent = None;
    Window root_return = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::size_t own = 0;
    if (XQueryTree(display, root, &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i)
        if (x.same_client(children[i], mine)) ++own;
      if (children) XFree(children);
    }
    return own;
  };
  const std::size_t before = windows();
  const desktop::SelectionConnection::Deadlines deadlines{1ms, std::chrono::steady_clock::time_point::max()};
  for (int i = 0; i < 100; ++i) {
    const auto answer = x.convert(x.atom("CLIPBOARD"), x.atom("UTF8_STRING"), deadlines, 1024,
                                  desktop::SelectionConnection::Overflow::give_up);
    ASSERT_EQ(answer.status, desktop::SelectionConnection::Answer::Outcome::late);
  }
  const std::size_t after = windows();
  std::cout << "Fenster der Verbindung: " << before << " vorher, " << after << " nach 100 abgebrochenen Anfragen\n";
  EXPECT_LE(after, before + 8);
}

}  // namespace
}  // namespace plappino
