// The keeper that serves what the program leaves on the clipboard, on the
// test's X server, read as readers read: several forms in one request, and
// a form too large for one request in parts; the keeper holds what it was
// handed once; a keeper slow to start on a busy machine still takes over.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/selection_keeper.h"
#include "store/test_folder.h"
#include "support/display_in_environment.h"
#include "support/eventually.h"
#include "support/x_session.h"

// Last: Xlib's macros (None, Status) clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace plappino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every byte value, in no simple repeat.
std::string bytes_of(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 2654435761U) >> 11);
  return out;
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A reader of the selections as programs read them, one request at a time.
class Reader {
 public:
  explicit Reader(Display* display) : display_(display) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Window window() const { return window_; }

  // Asks the owner of `selection` for `target` into `property`: the property
  // it answered with (None when it refused), nothing when no answer came.
  std::optional<Atom> ask(Atom selection, Atom target, Atom property) {
    XConvertSelection(display_, selection, target, property, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    if (!next_event(event, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.target == target; }))
      return std::nullopt;
    return event.xselection.property;
  }

  // What `property` holds, taken in parts where the owner sends it so.
  std::optional<std::string> take(Atom property) {
    Atom type = None;
    auto part = take_part(property, type);
    if (type != atom("INCR")) return part;
    std::string whole;
    for (;;) {
      XEvent event;
      if (!next_event(event, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
          }))
        return std::nullopt;
      part = take_part(property, type);
      // A notice of a part taken already.
      if (type == None) continue;
      if (!part) return std::nullopt;
      // An empty part ends it.
      if (part->empty()) return whole;
      whole += *part;
    }
  }

  Atom type_of(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window_, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    if (data) XFree(data);
    return type;
  }

  // The 32-bit items of a property on the reader's window.
  std::vector<long> items(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(display_, window_, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
      const auto* longs = reinterpret_cast<const long*>(data);
      out.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return out;
  }

 private:
  // Reads the property and deletes it, which asks an owner for the next part.
  std::optional<std::string> take_part(Atom property, Atom& type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property, 0, 64 * 1024 * 1024, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
      return std::nullopt;
    std::string out;
    if (data && format == 8) out.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return out;
  }

  template <class Wanted>
  bool next_event(XEvent& event, Wanted wanted) {
    // Ample for a loaded machine; only a failure waits this long.
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        if (event.xany.window == window_ && wanted(event)) return true;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, 100);
    }
    return false;
  }

  Display* display_;
  Window window_;
};

// The keeper serving this test's display, found among the processes.
std::optional<int> keeper_pid(const std::string& display) {
  const std::string nul(1, '\0');
  const std::string argument = nul + std::string(platform::kSelectionKeeperArgument) + nul;
  const std::string in_environment = nul + "DISPLAY=" + display + nul;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = read_whole(entry.path() / "cmdline");
    const std::string environment = nul + read_whole(entry.path() / "environ");
    if (command.find(argument) != std::string::npos &&
        environment.find(in_environment) != std::string::npos)
      return std::stoi(name);
  }
  return std::nullopt;
}

// The lines of /proc/<pid>/status that tell its memory.
std::string memory_of(int pid) {
  std::istringstream status(read_whole("/proc/" + std::to_string(pid) + "/status"));
  std::string out;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS") || line.starts_with("RssAnon") || line.starts_with("RssFile") ||
        line.starts_with("RssShmem"))
      out += line + "\n";
  return out;
}

class SelectionKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
    x_.emplace();
    ASSERT_TRUE(x_->ok());
    display_in_environment_.emplace(x_->display());
    owner_.reset(XOpenDisplay(x_->display().c_str()));
    reader_connection_.reset(XOpenDisplay(x_->display().c_str()));
    ASSERT_TRUE(owner_ && reader_connection_);
    reader_.emplace(reader_connection_.get());
    clipboard_ = reader_->atom("CLIPBOARD");
  }

  // Owns the clipboard with these forms and hands it to a keeper (`keeper`,
  // this program unless given), as the program does as it ends.
  void hand_over(const platform::ClipboardContents& forms, const fs::path& keeper = PLAPPINO_EXECUTABLE) {
    const Window window = XCreateSimpleWindow(owner_.get(), DefaultRootWindow(owner_.get()), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(owner_.get(), clipboard_, window, CurrentTime);
    XSync(owner_.get(), False);
    ASSERT_EQ(XGetSelectionOwner(owner_.get(), clipboard_), window);
    ASSERT_TRUE(platform::hand_selections_to_keeper({{"CLIPBOARD", window, forms}}, keeper));
    ASSERT_NE(XGetSelectionOwner(owner_.get(), clipboard_), window) << "der Bewahrer übernimmt nicht";
  }

  struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
  };
  std::optional<test::XSession> x_;
  std::optional<test::DisplayInEnvironment> display_in_environment_;
  std::unique_ptr<Display, CloseDisplay> owner_, reader_connection_;
  std::optional<Reader> reader_;
  Atom clipboard_ = None;
};

TEST_F(SelectionKeeperTest, ServesSeveralFormsAskedForInOneRequest) {
  const std::string image = bytes_of(1024 * 1024);
  // The program's own text, and forms another program offered: one of
  // 32-bit items, a TEXT answered as COMPOUND_TEXT.
  const std::string numbers("\x01\x00\x00\x00\xFE\xFF\xFF\xFF", 8);
  ASSERT_NO_FATAL_FAILURE(hand_over({platform::ClipboardForm::own_text("Grüße"),
                                     {"image/png", image, "image/png", 8},
                                     {"text/html", "<b>x</b>", "text/html", 8},
                                     {"application/x-zahlen", numbers, "INTEGER", 32},
                                     {"TEXT", "Gr\x1B-A\xFC", "COMPOUND_TEXT", 8}}));
  Reader& reader = *reader_;
  const Atom multiple = reader.atom("MULTIPLE");

  const auto targets = reader.ask(clipboard_, reader.atom("TARGETS"), reader.atom("FORMEN"));
  ASSERT_TRUE(targets.has_value());
  const auto offered = reader.items(*targets);
  EXPECT_NE(std::find(offered.begin(), offered.end(), static_cast<long>(multiple)), offered.end());

  // (form, property) pairs, as a reader lists them; one form is not there.
  struct Pair {
    const char* form;
    const char* property;
    std::optional<std::string> holds;  // nothing: refused
  };
  const Pair pairs[] = {
      {"UTF8_STRING", "TEXT_HIER", "Grüße"},
      {"image/png", "BILD_HIER", image},  // larger than a part: in parts
      {"application/x-unbekannt", "NICHTS_HIER", std::nullopt},
      {"STRING", "LATIN1_HIER", "Gr\xFC\xDF" "e"},
      {"TEXT", "TEXT_WIE_ER_KAM", "Gr\x1B-A\xFC"},
  };
  std::vector<long> asked;
  for (const auto& p : pairs) {
    asked.push_back(static_cast<long>(reader.atom(p.form)));
    asked.push_back(static_cast<long>(reader.atom(p.property)));
  }
  const Atom list = reader.atom("PAARE");
  XChangeProperty(reader_connection_.get(), reader.window(), list, reader.atom("ATOM_PAIR"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(asked.data()), static_cast<int>(asked.size()));
  const auto answered = reader.ask(clipboard_, multiple, list);
  ASSERT_TRUE(answered.has_value()) << "keine Antwort";
  ASSERT_EQ(*answered, list) << "die Anfrage nach mehreren Formen wird abgelehnt";

  const auto answer = reader.items(list);
  ASSERT_EQ(answer.size(), asked.size());
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    const auto& p = pairs[i];
    EXPECT_EQ(answer[2 * i], asked[2 * i]) << p.form;
    if (!p.holds) {
      EXPECT_EQ(answer[2 * i + 1], static_cast<long>(None)) << p.form;
      continue;
    }
    EXPECT_EQ(answer[2 * i + 1], asked[2 * i + 1]) << p.form;
    const auto got = reader.take(reader.atom(p.property));
    ASSERT_TRUE(got.has_value()) << p.form;
    EXPECT_EQ(got->size(), p.holds->size()) << p.form;
    EXPECT_TRUE(*got == *p.holds) << p.form;
  }

  // A form is served with the type and format it came with.
  for (const auto& [form, type] : {std::pair{"TEXT", "COMPOUND_TEXT"}, std::pair{"application/x-zahlen", "INTEGER"}}) {
    const Atom property = reader.atom("EINZELN");
    ASSERT_EQ(reader.ask(clipboard_, reader.atom(form), property), property) << form;
    EXPECT_EQ(reader.type_of(property), reader.atom(type)) << form;
    if (std::string_view(form) == "application/x-zahlen") {
      const auto items = reader.items(property);
      ASSERT_EQ(items.size(), 2u);
      EXPECT_EQ(static_cast<std::uint32_t>(items[0]), 1u);
      EXPECT_EQ(static_cast<std::uint32_t>(items[1]), 0xFFFFFFFEu);
    }
  }
}

TEST_F(SelectionKeeperTest, HoldsALargeFormOnceAndGivesItInPartsByteForByte) {
  const std::string image = bytes_of(20 * 1024 * 1024);
  ASSERT_NO_FATAL_FAILURE(hand_over({{"image/png", image, "image/png", 8}}));
  const auto pid = keeper_pid(x_->display());
  ASSERT_TRUE(pid.has_value()) << "der Bewahrer ist nicht zu finden";

  // The memory file it was handed the forms in is let go once read.
  const fs::path fds = "/proc/" + std::to_string(*pid) + "/fd";
  for (const auto& fd : fs::directory_iterator(fds)) {
    std::error_code error;
    const auto target = fs::read_symlink(fd.path(), error).string();
    EXPECT_EQ(target.find("memfd:"), std::string::npos) << fd.path().filename() << " -> " << target;
  }
  const std::string after_handing = memory_of(*pid);
  std::cout << "Bewahrer mit 20 MB, übernommen:\n" << after_handing;
  RecordProperty("memory_after_hand_over", after_handing);

  const Atom property = reader_->atom("BILD");
  const auto answered = reader_->ask(clipboard_, reader_->atom("image/png"), property);
  ASSERT_TRUE(answered.has_value()) << "keine Antwort";
  ASSERT_EQ(*answered, property);
  const auto got = reader_->take(property);
  ASSERT_TRUE(got.has_value()) << "die Teile kommen nicht";
  EXPECT_EQ(got->size(), image.size());
  EXPECT_TRUE(*got == image);
  const std::string after_reading = memory_of(*pid);
  std::cout << "Bewahrer mit 20 MB, gelesen:\n" << after_reading;
  RecordProperty("memory_after_reading", after_reading);
}

// A keeper that takes long to start, as a large program does on a busy
// machine (here it works for 20 s first, longer than a keeper doing nothing
// is given): the program's end waits while it gets on, and it holds the
// clipboard.
TEST_F(SelectionKeeperTest, AKeeperSlowToStartStillTakesTheClipboardOver) {
  const store::TestFolder folder;
  const fs::path keeper = folder.path() / "langsamer-bewahrer";
  std::ofstream(keeper) << "#!/bin/bash\nwhile [ \"$SECONDS\" -lt 20 ]; do :; done\nexec '" << PLAPPINO_EXECUTABLE
                        << "' \"$@\"\n";
  fs::permissions(keeper, fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(hand_over({platform::ClipboardForm::own_text("Geduld")}, keeper));
  const Atom property = reader_->atom("TEXTFORM");
  ASSERT_EQ(reader_->ask(clipboard_, reader_->atom("UTF8_STRING"), property), property);
  EXPECT_EQ(reader_->take(property), "Geduld");
}

}  // namespace
}  // namespace plappino
