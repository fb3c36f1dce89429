// What the clipboard held comes back in every form its owner offered, byte
// for byte: after a dictation on the desktop, and after a file dictation
// that pasted and ended (its keeper serves the clipboard then). Owners that
// offer their contents in one unusual form only, in the text forms each in
// an encoding of its own, in forty forms with one answered late or one never
// answered, in more forms than are kept, and a picture copied in a GTK
// program after a short dictation.
#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros (None) would take.
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/wav.h"
#include "base/subprocess.h"
#include "store/test_folder.h"
#include "clipboard_owner_process.h"
#include "selection_requests.h"
#include "support/desktop_home.h"
#include "support/display_in_environment.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/x_session.h"

namespace plappino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A text with what an encoding could change: umlauts, a sign outside
// Latin-1, a line break of two bytes.
constexpr char kBytes[] = "Grüße aus der Ablage\r\nZeile zwei ✓";

// The forms an owner may offer its contents in alone, and nothing else.
const std::vector<std::string> kSingleForms = {
    "text/plain",  "TEXT",          "COMPOUND_TEXT",  "text/plain;charset=UTF-8",
    "text/rtf",    "image/svg+xml", "text/x-moz-url",
    "application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"",
};

// A form as a reader gets it: its type, format and bytes.
struct FormRead {
  std::string type;
  int format = 0;
  std::string bytes;
  bool operator==(const FormRead&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FormRead& form) {
  return out << form.type << "/" << form.format << " \"" << form.bytes << "\"";
}

// The same text in the forms a text is offered in, each in its own
// encoding: umlauts, a sign outside Latin-1 where the form can carry one, a
// lone line feed. As an owner offers them: form, type, format, bytes.
struct OfferedForm {
  std::string form;
  FormRead read;
};
const OfferedForm kTextForms[] = {
    {"text/plain", {"text/plain", 8, "Grüße, 5 €\nZeile zwei"}},
    {"STRING", {"STRING", 8, "Gr\xFC\xDF" "e, 5 EUR\nZeile zwei"}},
    {"UTF8_STRING", {"UTF8_STRING", 8, "Grüße, 5 €\nZeile zwei"}},
    {"text/plain;charset=utf-8", {"text/plain;charset=utf-8", 8, "Grüße, 5 € (utf-8)\nZeile zwei"}},
    // TEXT is no type: an owner answers it in one of the text encodings.
    {"TEXT", {"UTF8_STRING", 8, "Grüße, 5 € (TEXT)\nZeile zwei"}},
    {"COMPOUND_TEXT", {"COMPOUND_TEXT", 8, "Gr\x1B-A\xFC\xDF" "e\nZeile zwei"}},
};
// Items of 32 bits, one with its top bit set, and of 16 bits (no zero
// byte: the owner is handed them as arguments).
const OfferedForm kNumberForms[] = {
    {"application/x-zahlen", {"INTEGER", 32, "\x01\x02\x03\x04\xFE\xFF\xFF\xFF\x2A\x2B\x2C\x2D"}},
    {"application/x-kurz", {"INTEGER", 16, "\x01\x02\xFF\xFF"}},
};

std::vector<std::string> owner_args(const std::vector<OfferedForm>& forms) {
  std::vector<std::string> args = {"offer"};
  for (const auto& f : forms)
    args.insert(args.end(), {f.form, f.read.type, std::to_string(f.read.format), f.read.bytes});
  return args;
}

class DesktopClipboardForms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
    x_.emplace();
    ASSERT_TRUE(x_->ok());
    test::prepare_desktop_home(home_.path());
    std::ofstream(home_.path() / "inhalt", std::ios::binary) << kBytes;
  }

  void TearDown() override {
    if (target_) target_->kill(15);
    if (!program_) return;
    program_->kill(15);
    if (!program_->wait_for(10s)) program_->kill();
    if (HasFailure()) std::cerr << "Ausgabe des Programms:\n" << program_->out() << program_->err() << "\n";
  }

  fs::path data() const { return test::desktop_data(home_.path()); }

  std::vector<std::string> program_env() const {
    return test::desktop_program_env(home_.path(), server_.base(), *x_);
  }

  // The test's window in front, what is typed into it going to `typed_`.
  void start_target_in_front() {
    SpawnOptions target;
    target.argv = {PASTE_TARGET_EXECUTABLE, typed_.string(), "", (home_.path() / "tasten.txt").string()};
    target.env = {x_->display_env(), x_->bus_env(), "HOME=" + home_.path().string()};
    auto child = Child::start(target);
    ASSERT_TRUE(child.has_value());
    target_ = std::move(*child);
    ASSERT_TRUE(x_->window_shows("Zielfenster", 60s));
    ASSERT_TRUE(x_->run({"xdotool", "search", "--name", "^Zielfenster$", "windowactivate", "--sync"}));
  }

  void start_program() {
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE};
    options.env = program_env();
    options.out = Output::capture;
    options.err = Output::capture;
    auto child = Child::start(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    program_ = std::move(*child);
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(data() / "instance.sock"); }, 60s));
  }

  // Starts a dictation; the shortcut answers once the desktop is up, so it
  // is pressed until the bar shows.
  void start_dictation() {
    ASSERT_TRUE(test_support::eventually(
        [&] {
          return x_->key("ctrl+alt+d") && x_->window_shows("Plappino Aufnahme", 5s);
        },
        120s));
  }

  // Ends the dictation and waits until its text reached the window in
  // front and the clipboard was given back (it no longer holds the text).
  void end_dictation_and_wait_for_paste() {
    ++dictations_;
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    std::string expected;
    for (int i = 0; i < dictations_; ++i) expected += kDictated;
    ASSERT_TRUE(test_support::eventually([&] { return store::read_file(typed_) == expected; }, 120s))
        << store::read_file(typed_);
    ASSERT_TRUE(test_support::eventually(
        [&] { return x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or("") != kDictated; }, 60s));
  }

  // A dictation of a second; how long after the key that ends it its text
  // is in the window.
  std::optional<std::chrono::milliseconds> dictate_a_second() {
    start_dictation();
    std::this_thread::sleep_for(1s);
    ++dictations_;
    std::string expected;
    for (int i = 0; i < dictations_; ++i) expected += kDictated;
    if (!x_->key("ctrl+alt+d")) return std::nullopt;
    const auto pressed = std::chrono::steady_clock::now();
    if (!test_support::eventually([&] { return store::read_file(typed_) == expected; }, 120s)) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
  }

  // `plappino --datei` with two seconds of tone and `--einfuegen`, to its end.
  Result<RunOutput> paste_a_file_dictation() {
    std::vector<float> tone(32000);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    const auto wav = audio::encode_wav(tone);
    const fs::path file = home_.path() / "diktat.wav";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE, "--datei", file.string(), "--einfuegen"};
    options.env = program_env();
    options.out = Output::capture;
    options.err = Output::capture;
    return run_process(options, 120s);
  }

  // A PNG of noise, which no encoder makes small: its owner takes a while.
  bool make_noise_picture(const fs::path& png) const {
    return x_->run({"sh", "-c", "head -c 300000 /dev/urandom | rawtopgm 500 600 | pnmtopng > '" + png.string() + "'"}) &&
           store::read_file(png).starts_with("\x89PNG");
  }

  // xclip owning the clipboard with the test's bytes in the one form.
  bool copy_in_form(const std::string& form) {
    if (!x_->run({"xclip", "-selection", "clipboard", "-t", form, "-i", (home_.path() / "inhalt").string()}))
      return false;
    // xclip serves from a child it leaves behind, which takes the clipboard
    // a moment after xclip returns.
    return test_support::eventually([&] { return clipboard_in(form) == kBytes; }, 30s);
  }

  std::string clipboard_in(const std::string& form) const {
    return x_->run({"xclip", "-selection", "clipboard", "-o", "-t", form}).value_or("(nichts)");
  }

  // The form as the clipboard's owner answers it now, with its type and
  // format; an owner has `bound` to answer. Read with plain Xlib, not with
  // the program's own rules for items, so that a fault on both sides (bytes
  // of an item swapped, say) shows: 32-bit items as 4 bytes each, in the
  // order of this machine.
  FormRead form_in(const std::string& form, std::chrono::seconds bound = 10s) {
    if (!display_) display_.emplace(x_->display());
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) return {"(keine Verbindung)", 0, {}};
    Display* d = display.get();
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, window, PropertyChangeMask);
    const Atom property = XInternAtom(d, "TEST_FORM", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, form.c_str(), False), property, window,
                      CurrentTime);
    XFlush(d);
    const auto until = std::chrono::steady_clock::now() + bound;
    // The next event of this kind for the window, within the bound.
    const auto next = [&](int type, XEvent& event) {
      while (std::chrono::steady_clock::now() < until) {
        if (XCheckTypedWindowEvent(d, window, type, &event)) return true;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, 50);
      }
      return false;
    };
    XEvent event;
    if (!next(SelectionNotify, event) || event.xselection.property == None) return {"(nichts)", 0, {}};
    // Takes the property's value off the window: its type, format and
    // items as bytes; none where there is none.
    const auto take = [&]() -> std::optional<FormRead> {
      FormRead value;
      std::string& bytes = value.bytes;
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                             &after, &data) != Success)
        return std::nullopt;
      if (type == None) {
        if (data) XFree(data);
        return std::nullopt;
      }
      for (unsigned long i = 0; data && i < count; ++i) {
        if (format == 8) {
          bytes += static_cast<char>(data[i]);
        } else if (format == 16) {
          const auto item = reinterpret_cast<const short*>(data)[i];
          bytes.append(reinterpret_cast<const char*>(&item), 2);
        } else {
          const auto item = static_cast<std::uint32_t>(reinterpret_cast<const long*>(data)[i]);
          bytes.append(reinterpret_cast<const char*>(&item), 4);
        }
      }
      if (data) XFree(data);
      char* name = XGetAtomName(d, type);
      value.type = name ? name : "";
      if (name) XFree(name);
      value.format = format;
      return value;
    };
    auto first = take();
    if (!first) return {"(nichts)", 0, {}};
    if (first->type != "INCR") return *first;
    // In parts, each a new value of the property, until an empty one; the
    // announcement's own new value may still be queued, gone by now.
    FormRead whole;
    for (;;) {
      if (!next(PropertyNotify, event)) return {"(unvollständig)", 0, {}};
      if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue) continue;
      auto part = take();
      if (!part) continue;
      if (part->bytes.empty()) return whole;
      whole.type = part->type;
      whole.format = part->format;
      whole.bytes += part->bytes;
    }
  }

  // Each form offered is read back as it was offered.
  void expect_offered_back(const std::vector<OfferedForm>& forms) {
    for (const auto& f : forms) {
      FormRead got;
      EXPECT_TRUE(test_support::eventually([&] { return (got = form_in(f.form)) == f.read; }, 30s))
          << f.form << ": " << got << " statt " << f.read;
    }
  }

  static constexpr char kDictated[] = "Diktiert.";
  std::optional<test::XSession> x_;
  std::optional<test::DisplayInEnvironment> display_;
  store::TestFolder home_;
  test::FakeServer server_;
  test::FakeTranscription fake_{server_};
  std::optional<Child> program_;
  std::optional<Child> target_;
  fs::path typed_ = home_.path() / "getippt.txt";
  int dictations_ = 0;
};

TEST_F(DesktopClipboardForms, EachFormOfferedAloneComesBackAfterADictation) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  ASSERT_NO_FATAL_FAILURE(start_program());
  for (const auto& form : kSingleForms) {
    SCOPED_TRACE(form);
    ASSERT_TRUE(copy_in_form(form));
    ASSERT_NO_FATAL_FAILURE(start_dictation());
    // A moment of speech.
    std::this_thread::sleep_for(2s);
    ASSERT_NO_FATAL_FAILURE(end_dictation_and_wait_for_paste());
    EXPECT_TRUE(test_support::eventually([&] { return clipboard_in(form) == kBytes; }, 30s)) << clipboard_in(form);
  }
}

TEST_F(DesktopClipboardForms, EachFormOfferedAloneComesBackAfterAFileDictationHasEnded) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  for (const auto& form : kSingleForms) {
    SCOPED_TRACE(form);
    ASSERT_TRUE(copy_in_form(form));
    const auto run = paste_a_file_dictation();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status.code, 0) << run->err;
    EXPECT_EQ(run->err.find("einfügen:"), std::string::npos) << run->err;
    // The command has ended: its keeper serves the clipboard.
    EXPECT_TRUE(test_support::eventually([&] { return clipboard_in(form) == kBytes; }, 30s)) << clipboard_in(form);
  }
}

TEST_F(DesktopClipboardForms, FortyFormsOneOfThemAnsweredLateAllComeBack) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  ASSERT_NO_FATAL_FAILURE(start_program());
  // The text and thirty-nine forms of its own, the twentieth answered after 3 s.
  auto owner = test::start_clipboard_owner(*x_, {"forms", "40", "20", "3"});
  ASSERT_TRUE(owner.has_value());
  ASSERT_NO_FATAL_FAILURE(start_dictation());
  // The dictation lasts until the owner was asked for its last form.
  ASSERT_TRUE(test_support::eventually([&] {
    (void)owner->wait_for(10ms);  // reads what it wrote so far
    return owner->out().find("asked application/x-form-39\n") != std::string::npos;
  }, 60s)) << owner->out();
  ASSERT_NO_FATAL_FAILURE(end_dictation_and_wait_for_paste());
  EXPECT_TRUE(test_support::eventually([&] { return clipboard_in("UTF8_STRING") == "Inhalt des Besitzers"; }, 30s));
  for (int i = 1; i < 40; ++i) {
    const std::string form = "application/x-form-" + std::to_string(i);
    EXPECT_EQ(clipboard_in(form), "Form " + std::to_string(i)) << form;
  }
}

// More forms than are kept, or a text beside an image too large to keep:
// what came back is said.
TEST_F(DesktopClipboardForms, AClipboardOverTheBoundsIsNamedByWhatCameBack) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  struct Case {
    std::vector<std::string> owner;
    std::string said;
    std::string text_after;
  };
  const Case cases[] = {
      {{"forms", "100"}, "einfügen: Die vorige Zwischenablage kam nur zum Teil zurück.\n", "Inhalt des Besitzers"},
      {{"text-and-huge", "80"}, "einfügen: Die vorige Zwischenablage kam nur als Text zurück.\n",
       "Inhalt des Besitzers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner.front());
    auto owner = test::start_clipboard_owner(*x_, c.owner);
    ASSERT_TRUE(owner.has_value());
    const auto run = paste_a_file_dictation();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status.code, 0) << run->err;
    EXPECT_NE(run->err.find(c.said), std::string::npos) << run->err;
    EXPECT_TRUE(test_support::eventually([&] { return clipboard_in("UTF8_STRING") == c.text_after; }, 30s))
        << clipboard_in("UTF8_STRING");
  }
}

// Each text form alone, and all of them with forms of 32- and 16-bit items:
// read back with the bytes, type and format they were offered with, after a
// dictation and after a file dictation whose keeper serves them.
TEST_F(DesktopClipboardForms, TextFormsComeBackAsTheyWereOffered) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  std::vector<std::vector<OfferedForm>> cases;
  for (const auto& f : kTextForms) cases.push_back({f});
  cases.emplace_back(std::begin(kTextForms), std::end(kTextForms));
  cases.back().insert(cases.back().end(), std::begin(kNumberForms), std::end(kNumberForms));

  for (const bool file_dictation : {false, true}) {
    if (!file_dictation) {
      ASSERT_NO_FATAL_FAILURE(start_program());
    }
    for (const auto& forms : cases) {
      SCOPED_TRACE((file_dictation ? "Dateidiktat, " : "Diktat, ") + std::to_string(forms.size()) + " Formen, " +
                   forms.front().form);
      auto owner = test::start_clipboard_owner(*x_, owner_args(forms));
      ASSERT_TRUE(owner.has_value());
      if (file_dictation) {
        const auto run = paste_a_file_dictation();
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->status.code, 0) << run->err;
        EXPECT_EQ(run->err.find("einfügen:"), std::string::npos) << run->err;
      } else {
        ASSERT_NO_FATAL_FAILURE(start_dictation());
        std::this_thread::sleep_for(2s);
        ASSERT_NO_FATAL_FAILURE(end_dictation_and_wait_for_paste());
      }
      expect_offered_back(forms);
    }
    if (!file_dictation) {
      program_->kill(15);
      ASSERT_TRUE(program_->wait_for(30s));
      program_.reset();
    }
  }
}

// A form that never answers costs itself alone: what else the owner
// offered comes back, and the person is told only part of it did.
TEST_F(DesktopClipboardForms, AFormThatNeverAnswersLeavesTheOthers) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  const std::vector<OfferedForm> answered = {
      {"UTF8_STRING", {"UTF8_STRING", 8, "Grüße"}},
      {"text/html", {"text/html", 8, "<b>Grüße</b>"}},
      {"application/x-danach", {"application/x-danach", 8, "nach der stummen Form"}},
  };
  std::vector<OfferedForm> offered = answered;
  offered.insert(offered.begin() + 2, {"application/x-stumm", {"-", 8, "nie"}});
  auto owner = test::start_clipboard_owner(*x_, owner_args(offered));
  ASSERT_TRUE(owner.has_value());
  const auto run = paste_a_file_dictation();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status.code, 0) << run->err;
  EXPECT_NE(run->err.find("einfügen: Die vorige Zwischenablage kam nur zum Teil zurück.\n"), std::string::npos)
      << run->err;
  expect_offered_back(answered);
  EXPECT_EQ(form_in("application/x-stumm").type, "(nichts)");
}

// A photograph's worth of picture copied in a GTK program, whose toolkit
// encodes it on request in every format it writes: after a short dictation
// its PNG is there again, byte for byte, each time.
TEST_F(DesktopClipboardForms, AGtkPictureComesBackAfterAShortDictation) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  ASSERT_NO_FATAL_FAILURE(start_program());
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("Runde " + std::to_string(round));
    SpawnOptions options;
    options.argv = {IMAGE_OWNER_EXECUTABLE, "4000", "3000"};
    options.env = {x_->display_env()};
    options.out = Output::capture;
    auto owner = Child::start(options);
    ASSERT_TRUE(owner.has_value());
    ASSERT_TRUE(owner->wait_for_output(60s));
    // A loaded machine encodes a picture slowly.
    const auto picture = [&] { return form_in("image/png", 60s); };
    FormRead before;
    ASSERT_TRUE(test_support::eventually([&] { return (before = picture()).bytes.starts_with("\x89PNG"); },
                                         60s));
    // The dictation lasts until the owner has handed the picture over in
    // full twice: to the test's read above and to the program's read ahead.
    // A read the test gave up on has no handover.
    ASSERT_NO_FATAL_FAILURE(start_dictation());
    const auto handovers = [&] {
      (void)owner->wait_for(10ms);  // reads what it wrote so far
      const std::string& said = owner->out();
      std::size_t count = 0;
      for (auto at = said.find("handed image/png\n"); at != std::string::npos;
           at = said.find("handed image/png\n", at + 1))
        ++count;
      return count;
    };
    ASSERT_TRUE(test_support::eventually([&] { return handovers() >= 2; }, 120s)) << owner->out();
    ASSERT_NO_FATAL_FAILURE(end_dictation_and_wait_for_paste());
    FormRead after;
    EXPECT_TRUE(test_support::eventually([&] { return (after = picture()) == before; }, 30s))
        << "das Bild kommt nicht zurück: " << after.type << ", " << after.bytes.size() << " statt "
        << before.bytes.size() << " Bytes";
    owner->kill(15);
    owner->wait();
  }
}

// A picture its owner is still encoding when the text comes (an owner that
// answers 3 s after it is asked, as a slow encoder does) and a dictation of
// a second: the text is typed at once, and the picture is on the clipboard
// again once it came, byte for byte, each time. How long after the key the
// text came, with the picture and with a text on the clipboard, is said.
TEST_F(DesktopClipboardForms, APictureStillComingWhenTheTextComesIsPutBack) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  ASSERT_NO_FATAL_FAILURE(start_program());
  const fs::path png = home_.path() / "spaet.png";
  ASSERT_TRUE(make_noise_picture(png));
  const std::string picture = store::read_file(png);
  std::string figures;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("Runde " + std::to_string(round));
    auto owner = test::start_clipboard_owner(*x_, {"late", "3", png.string()});
    ASSERT_TRUE(owner.has_value());
    const auto text_after = dictate_a_second();
    ASSERT_TRUE(text_after.has_value()) << store::read_file(typed_);
    FormRead after;
    EXPECT_TRUE(test_support::eventually([&] { return (after = form_in("image/png")).bytes == picture; }, 60s))
        << "das Bild kommt nicht zurück: " << after.type << ", " << after.bytes.size() << " statt "
        << picture.size() << " Bytes";
    EXPECT_EQ(after.type, "image/png");
    figures += " Bild " + std::to_string(text_after->count()) + " ms;";
    // It was asked once, and ended once the program took the clipboard.
    owner->wait();
    EXPECT_EQ(owner->out(), "owner\nasked image/png\n");
  }
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(x_->run({"sh", "-c", "printf 'Vorher' | xclip -selection clipboard"}));
    ASSERT_TRUE(test_support::eventually([&] { return clipboard_in("UTF8_STRING") == "Vorher"; }, 30s));
    const auto text_after = dictate_a_second();
    ASSERT_TRUE(text_after.has_value()) << store::read_file(typed_);
    figures += " Text " + std::to_string(text_after->count()) + " ms;";
  }
  std::cout << "Text nach der Taste:" << figures << "\n";
}

// A picture its owner sends 6 s after it is asked, a dictation of a second,
// and the program ended just after the text came: what outlives the program
// (served by its keeper) is the person's picture, byte for byte, not the
// dictated text, and nothing is said to be lost.
TEST_F(DesktopClipboardForms, APictureStillComingWhenTheProgramEndsOutlivesIt) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  ASSERT_NO_FATAL_FAILURE(start_program());
  const fs::path png = home_.path() / "spaet.png";
  ASSERT_TRUE(make_noise_picture(png));
  const std::string picture = store::read_file(png);
  auto owner = test::start_clipboard_owner(*x_, {"late", "6", png.string()});
  ASSERT_TRUE(owner.has_value());
  ASSERT_TRUE(dictate_a_second().has_value()) << store::read_file(typed_);
  std::this_thread::sleep_for(100ms);
  program_->kill(15);
  const auto ended = program_->wait_for(120s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 0) << program_->err();
  FormRead after;
  EXPECT_TRUE(test_support::eventually([&] { return (after = form_in("image/png")).bytes == picture; }, 60s))
      << "das Bild kommt nicht zurück: " << after.type << ", " << after.bytes.size() << " statt " << picture.size()
      << " Bytes";
  EXPECT_EQ(after.type, "image/png");
  EXPECT_EQ(program_->err().find("Zwischenablage"), std::string::npos) << program_->err();
}

// While the program serves a large picture itself (put back after the last
// paste), the next dictation's text does not wait on it: the paste takes the
// program's own copy from memory, and nobody is asked for the picture through
// the display before the text is in the window, which would have the
// program serve all of it to itself first. The picture stays.
TEST_F(DesktopClipboardForms, TheNextPasteDoesNotReadThePictureTheProgramServes) {
  fake_.set_dictation({.text = kDictated});
  ASSERT_NO_FATAL_FAILURE(start_target_in_front());
  ASSERT_NO_FATAL_FAILURE(start_program());
  const fs::path png = home_.path() / "gross.png";
  ASSERT_TRUE(x_->run({"sh", "-c", "{ printf '\\211PNG\\r\\n\\032\\n'; head -c 20000000 /dev/urandom; } > '" +
                                       png.string() + "'"}));
  const std::string picture = store::read_file(png);
  ASSERT_TRUE(picture.starts_with("\x89PNG"));
  ASSERT_TRUE(x_->run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}));
  ASSERT_TRUE(test_support::eventually([&] { return form_in("image/png", 60s).bytes == picture; }, 120s));
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  const auto clipboard_owner = [&] {
    return XGetSelectionOwner(display.get(), XInternAtom(display.get(), "CLIPBOARD", False));
  };
  const Window copied_by = clipboard_owner();
  ASSERT_TRUE(dictate_a_second().has_value()) << store::read_file(typed_);
  ASSERT_TRUE(test_support::eventually(
      [&] { return clipboard_owner() != copied_by && form_in("image/png", 60s).bytes == picture; }, 120s))
      << "das Bild ist nicht beim Programm";

  test::SelectionRequestsSeen asked;
  ASSERT_TRUE(asked.ok());
  const auto text_after = dictate_a_second();
  ASSERT_TRUE(text_after.has_value()) << store::read_file(typed_);
  const std::vector<std::string> forms = asked.forms_asked();
  EXPECT_EQ(std::count(forms.begin(), forms.end(), "image/png"), 0)
      << "gefragt: " << testing::PrintToString(forms);
  FormRead after;
  EXPECT_TRUE(test_support::eventually([&] { return (after = form_in("image/png", 60s)).bytes == picture; }, 120s))
      << after.type << ", " << after.bytes.size() << " statt " << picture.size() << " Bytes";
  std::cout << "Text nach der Taste, das Bild beim Programm: " << text_after->count() << " ms\n";
}

}  // namespace
}  // namespace plappino
