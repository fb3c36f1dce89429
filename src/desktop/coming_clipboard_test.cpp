// Contents still coming at a paste go back over the paste's text once they
// came and the paste asked, whichever was first; never over a copy made
// meanwhile; after a second paste that took them over; and at the program's
// end, within its bound, even where the paste never got to ask.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// After the test framework, whose names Xlib's macros (None) would take.
#include "desktop/coming_clipboard.h"

namespace plappino::desktop {
namespace {

using namespace std::chrono_literals;
using platform::LateRestore;

// A clipboard the program serves in numbered servings; 0 is another
// program's copy.
struct Clipboard {
  std::uint64_t servings = 0;
  std::uint64_t holds = 0;
  std::string what = "vorher";

  bool put_back(const platform::ClipboardContents& forms, std::uint64_t over) {
    if (holds != over) return false;
    if (!forms.empty()) serve(forms.front().target);
    return true;
  }
  void serve(std::string form) {
    holds = ++servings;
    what = std::move(form);
  }
};

platform::KeptClipboard picture() { return {{{"image/png", "\x89PNG", "image/png", 8}}, true}; }
platform::KeptClipboard text_alone() { return {{platform::ClipboardForm::own_text("Text")}, false}; }

struct Fixture {
  Clipboard clipboard;
  std::shared_ptr<ComingClipboard> coming = std::make_shared<ComingClipboard>(
      [this](const platform::ClipboardContents& forms, std::uint64_t over) { return clipboard.put_back(forms, over); });
  X11ClipboardReader::Late late;
  int pastes = 0;
  std::uint64_t looked = 0;
  std::vector<std::pair<int, LateRestore>> told;
  std::optional<ComingClipboard::TakeOver> taken;

  // A paste puts its text on the clipboard.
  void paste() {
    ++pastes;
    clipboard.serve("Diktat " + std::to_string(pastes));
  }
  // The last paste asks for them over its text.
  void ask() {
    coming->restore_over(clipboard.holds, [this, paste = pastes](LateRestore how) { told.emplace_back(paste, how); });
  }
};

std::string said(const std::vector<std::pair<int, LateRestore>>& told) {
  std::ostringstream out;
  for (const auto& [paste, how] : told) out << paste << ":" << static_cast<int>(how) << " ";
  return out.str();
}

TEST(ComingClipboard, GoesBackOverThePastedTextOnlyOnceItCameAndThePasteAsked) {
  enum Step { expect, paste, ask, came, came_text, copy, look, take_over, forget };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string on_clipboard;
    std::vector<std::pair<int, LateRestore>> told;
    std::optional<ComingClipboard::TakeOver> taken = std::nullopt;
  };
  using enum LateRestore;
  using Over = ComingClipboard::TakeOver;
  const Case cases[] = {
      {"kam vor der Bitte", {expect, paste, came, ask}, "image/png", {{1, whole}}},
      {"kam nach der Bitte", {expect, paste, ask, came}, "image/png", {{1, whole}}},
      {"kam nur als Text", {expect, paste, ask, came_text}, "UTF8_STRING", {{1, only_text}}},
      {"eine Kopie dazwischen", {expect, paste, ask, copy, came}, "Kopie", {{1, replaced}}},
      {"vergessen", {expect, paste, forget, came}, "Diktat 1", {}},
      {"von einem zweiten Einfügen übernommen",
       {expect, paste, ask, look, take_over, paste, ask, came},
       "image/png",
       {{1, replaced}, {2, whole}},
       Over::taken},
      {"übernommen, das zweite Einfügen scheitert vor der Ablage",
       {expect, paste, ask, look, take_over, forget, came},
       "image/png",
       {{1, whole}},
       Over::taken},
      {"übernommen, das zweite Einfügen lässt seinen Text liegen",
       {expect, paste, ask, look, take_over, paste, forget, came},
       "Diktat 2",
       {{1, replaced}},
       Over::taken},
      {"kam zwischen dem Blick und der Übernahme",
       {expect, paste, ask, look, came, take_over},
       "image/png",
       {{1, whole}},
       Over::came_back},
      {"nichts kommt mehr", {expect, paste, ask, came, paste, look, take_over}, "Diktat 2", {{1, whole}},
       Over::nothing_coming},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const Step step : c.steps) {
      switch (step) {
        case expect: f.late = f.coming->expect(f.clipboard.servings + 1); break;
        case paste: f.paste(); break;
        case ask: f.ask(); break;
        case came: f.late(picture()); break;
        case came_text: f.late(text_alone()); break;
        case copy: f.clipboard = {f.clipboard.servings, 0, "Kopie"}; break;
        case look: f.looked = f.clipboard.holds; break;
        case take_over: f.taken = f.coming->take_over(f.looked, f.clipboard.servings + 1); break;
        case forget: f.coming->forget(); break;
      }
    }
    EXPECT_EQ(f.clipboard.what, c.on_clipboard);
    EXPECT_EQ(said(f.told), said(c.told));
    EXPECT_EQ(f.taken, c.taken);
  }
}

// At the end the contents still coming are waited for within the bound and
// go back over the last paste's text, asked or not; what never came is
// said to be lost, and nothing is put back after the end.
TEST(ComingClipboard, TheEndWaitsForWhatIsComingAndPutsItBack) {
  struct Case {
    const char* name;
    bool coming;
    bool asked;
    bool taken_over;
    bool copied;
    std::optional<std::chrono::milliseconds> comes_after;
    std::string on_clipboard;
    std::optional<LateRestore> how;
  };
  using enum LateRestore;
  const Case cases[] = {
      {"nichts kommt", false, false, false, false, std::nullopt, "Diktat 1", std::nullopt},
      {"kommt, nicht erbeten", true, false, false, false, 100ms, "image/png", whole},
      {"kommt, erbeten", true, true, false, false, 100ms, "image/png", whole},
      {"übernommen, das zweite Einfügen noch ohne Text", true, true, true, false, 100ms, "image/png", whole},
      {"kommt nie", true, true, false, false, std::nullopt, "Diktat 1", lost},
      {"kommt nie, eine Kopie dazwischen", true, true, false, true, std::nullopt, "Kopie", replaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.coming) f.late = f.coming->expect(f.clipboard.servings + 1);
    f.paste();
    if (c.asked) f.ask();
    if (c.taken_over) {
      EXPECT_EQ(f.coming->take_over(f.clipboard.holds, f.clipboard.servings + 1), ComingClipboard::TakeOver::taken);
    }
    if (c.copied) f.clipboard = {f.clipboard.servings, 0, "Kopie"};
    std::thread owner;
    if (c.comes_after) owner = std::thread([&f, after = *c.comes_after] {
      std::this_thread::sleep_for(after);
      f.late(picture());
    });
    // What comes is waited for; what does not, only the bound.
    const auto how = f.coming->finish(ComingClipboard::Clock::now() + (c.comes_after ? 60s : 200ms));
    if (owner.joinable()) owner.join();
    EXPECT_EQ(how, c.how);
    // The end's put-back is its last word: the paste's late question and
    // contents that come only now change nothing.
    f.ask();
    if (c.coming && !c.comes_after) f.late(picture());
    EXPECT_EQ(f.clipboard.what, c.on_clipboard);
    EXPECT_TRUE(f.told.empty() || f.told.back().second == replaced) << said(f.told);
  }
}

}  // namespace
}  // namespace plappino::desktop
