/*
 * Runs the front-application probe against simulated platform services and checks the field kind,
 * the selected text, and what is left in the shared state, the clipboard and the bar. Two table
 * tests call the classifiers directly. The others use a fixture that resets the simulators and
 * enters dictation 1 as running, because the probe writes its kind into the state only while its
 * dictation is current. Those tests put an application in front, give it a title or a selection,
 * and call the probe on their own thread; the last one goes through start_probe instead.
 */
#include "app/probe.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "base/unicode.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "store/terminal.h"

namespace plappino::app {
namespace {

// Process id under which the simulators keep the application, its focused window and its
// selection. All three must be set for the same id, or the probe finds no title or text for the
// front application.
constexpr std::int32_t kFront = 4711;

TEST(ClassifyTitleTest, PiecesOfTheTitleMatchSitesInTableOrder) {
  struct Case {
    std::string_view title;
    std::string_view kind;
  };
  // A title counts by its separate pieces, and a piece must match as a whole: "x" is a site, while
  // "x.com" is not. A leading counter is passed over when it is made of digits, with or without a
  // plus, so "(99+) LinkedIn" is social but "(a1) LinkedIn" is other. With two sites in one title
  // the table's order decides, not the position: Gmail wins before and after Google Docs.
  const Case cases[] = {
      {"(3) WhatsApp", "chat"},
      {"Posteingang (12) - Gmail", "mail"},
      {"Google Docs | Gmail", "mail"},  // mail comes before documents in the table
      {"Gmail – Google Docs", "mail"},
      {"Startseite / X", "social"},
      {"x", "social"},
      {"x.com", "other"},
      {"Startseite - x.com", "other"},
      {"Projektplan – Google Dokumente", "document"},
      {"Chat :: Le Chat", "prompt"},
      {"Meine Notizen • Notion", "note"},
      {"(99+) LinkedIn", "social"},
      {"(a1) LinkedIn", "other"},
      {"Postfach - WEB.DE", "mail"},
      {"  -  - ", "other"},
      {"", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_title(c.title), c.kind) << c.title;
}

// The identifier must match in full, so a longer one such as "com.apple.mail.beta" does not
// inherit the kind of its prefix. A browser gives none here, since its kind depends on the window
// title.
TEST(AppFieldKindTest, BundleIdentifiersAreComparedTrimmedInLowerCase) {
  EXPECT_EQ(app_field_kind("Com.Apple.MAIL"), "mail");
  EXPECT_EQ(app_field_kind(" com.tinyspeck.slackmacgap "), "chat");
  EXPECT_EQ(app_field_kind("md.obsidian"), "note");
  EXPECT_EQ(app_field_kind("com.anthropic.claudefordesktop"), "prompt");
  EXPECT_EQ(app_field_kind("pro.writer.mac"), "document");
  EXPECT_EQ(app_field_kind("com.apple.mail.beta"), std::nullopt);
  EXPECT_EQ(app_field_kind("com.google.chrome"), std::nullopt);
}

class ProbeTest : public AppTest {
 protected:
  // The simulators keep their state outside the fixture, so each test starts by clearing them.
  // Permission is granted by default; tests of the refusal take it away again.
  ProbeTest() {
    platform::front_app_sim::reset();
    platform::accessibility_sim::reset();
    platform::pasteboard_sim::reset();
    platform::key_events_sim::reset();
    platform::accessibility_sim::set_trusted(true);
    auto s = core_->state.lock();
    s->dictation = RunningDictation{store::recordings_dir() / "1700000000000-00000001", fake_capture()};
    s->phase = DictationPhase::recording;
    // The number the tests pass to the probe. Phase and counter must both fit, or the probe counts
    // as late and leaves the shared state alone.
    s->dictation_counter = 1;
  }
  // May be called again within a test: the id stays the same, and the probe then sees the newly
  // given application and title. Without a title the window is still there, but has none.
  void put_in_front(std::string bundle_id, std::optional<std::string> title = std::nullopt) {
    platform::front_app_sim::add_application({kFront, std::move(bundle_id)});
    platform::front_app_sim::set_frontmost(kFront);
    platform::accessibility_sim::set_focused_window(kFront, platform::accessibility_sim::FocusedWindow{title});
  }
};

TEST_F(ProbeTest, TheKindComesFromTheApplicationOrTheBrowserTitleAndShowsOnTheBar) {
  struct Case {
    std::optional<std::string> bundle_id;
    std::optional<std::string> title;
    bool trusted;
    std::string_view kind;
  };
  // A known application decides before the title is looked at, so Mail showing "WhatsApp" stays
  // mail. Only a browser's title is used: the unknown editor and the application without an
  // identifier stay other in spite of "Gmail".
  const Case cases[] = {
      {"COM.apple.Mail", "Hallo – WhatsApp", true, "mail"},
      {"com.google.chrome", "(3) WhatsApp", true, "chat"},
      {"com.google.chrome", "(3) WhatsApp", false, "other"},  // no title without the permission
      {"com.google.chrome", std::nullopt, true, "other"},
      {"com.example.editor", "Gmail", true, "other"},
      {std::nullopt, "Gmail", true, "other"},
  };
  for (const auto& c : cases) {
    platform::accessibility_sim::set_trusted(c.trusted);
    // Set up by hand because a row may have no bundle identifier, which put_in_front cannot
    // express.
    platform::front_app_sim::add_application({kFront, c.bundle_id});
    platform::front_app_sim::set_frontmost(kFront);
    platform::accessibility_sim::set_focused_window(kFront, platform::accessibility_sim::FocusedWindow{c.title});
    // Puts the neutral kind back so that one row's result cannot pass for the next one's.
    core_->state.lock()->field_kind = "other";
    EXPECT_EQ(probe_front_app(app, 1).field, c.kind);
    EXPECT_EQ(core_->state.lock()->field_kind, c.kind);
  }
  put_in_front("com.apple.mail");
  (void)probe_front_app(app, 1);
  EXPECT_NE(last_overlay().find(R"("label":"Hört zu · Mail")"), std::string::npos) << last_overlay();

  // With this process itself in front the kind falls back to other, though the mail application is
  // still registered.
  platform::front_app_sim::set_frontmost(platform::own_pid());
  EXPECT_EQ(probe_front_app(app, 1).field, "other");
}

TEST_F(ProbeTest, WindowClassesOfTheDesktopGiveTheirKindAndTerminalsGetNoKey) {
  struct Case {
    std::string window_class;
    std::optional<std::string> title;
    std::string_view kind;
    bool terminal;
  };
  // Classes match without regard to case, and the browser's own name at the end of a title does
  // not disturb the site before it. The last row guards against matching by part of a name:
  // "sterm" contains "term" but is no terminal, while "st-256color" is one.
  const Case cases[] = {
      {"Thunderbird", std::nullopt, "mail", false},
      {"Evolution", std::nullopt, "mail", false},
      {"Slack", std::nullopt, "chat", false},
      {"Signal", std::nullopt, "chat", false},
      {"Element", std::nullopt, "chat", false},
      {"discord", std::nullopt, "chat", false},
      {"TelegramDesktop", std::nullopt, "chat", false},
      {"obsidian", std::nullopt, "note", false},
      {"libreoffice-writer", std::nullopt, "document", false},
      {"libreoffice-calc", std::nullopt, "other", false},
      {"Google-chrome", "Posteingang (3) - Gmail - Google Chrome", "mail", false},
      {"Chromium", "(2) WhatsApp - Chromium", "chat", false},
      {"firefox", "Startseite / X — Mozilla Firefox", "social", false},
      {"Firefox-esr", "Meine Notizen • Notion — Mozilla Firefox", "note", false},
      {"Navigator", "Gmail — Mozilla Firefox", "other", false},  // the instance name, not the class
      {"XTerm", std::nullopt, "other", true},
      {"UXTerm", std::nullopt, "other", true},
      {"Gnome-terminal", std::nullopt, "other", true},
      {"org.gnome.Terminal", std::nullopt, "other", true},
      {"konsole", std::nullopt, "other", true},
      {"Xfce4-terminal", std::nullopt, "other", true},
      {"Tilix", std::nullopt, "other", true},
      {"Terminator", std::nullopt, "other", true},
      {"Alacritty", std::nullopt, "other", true},
      {"kitty", std::nullopt, "other", true},
      {"org.wezfurlong.wezterm", std::nullopt, "other", true},
      {"foot", std::nullopt, "other", true},
      {"URxvt", std::nullopt, "other", true},
      {"st-256color", std::nullopt, "other", true},
      {"Lxterminal", std::nullopt, "other", true},
      {"Mate-terminal", std::nullopt, "other", true},
      {"qterminal", std::nullopt, "other", true},
      {"terminology", std::nullopt, "other", true},
      {"org.gnome.Ptyxis", std::nullopt, "other", true},
      {"Guake", std::nullopt, "other", true},
      {"Tilda", std::nullopt, "other", true},
      {"sterm", std::nullopt, "other", false},
  };
  for (const auto& c : cases) {
    // Forgets the keys of the row before, so that the check for posted keys speaks of this row
    // alone.
    platform::key_events_sim::reset();
    put_in_front(c.window_class, c.title);
    // Every row has text selected, so missing material can only come from the terminal rule.
    platform::front_app_sim::set_selection(kFront, "Auswahl");
    const auto result = probe_front_app(app, 1);
    EXPECT_EQ(result.field, c.kind) << c.window_class;
    EXPECT_EQ(store::is_terminal(c.window_class), c.terminal) << c.window_class;
    // A copy key would interrupt the command running in a terminal.
    EXPECT_EQ(platform::key_events_sim::posted().empty(), c.terminal) << c.window_class;
    EXPECT_EQ(result.material.has_value(), !c.terminal) << c.window_class;
  }
}

TEST_F(ProbeTest, TheSelectionBecomesMaterialAndTheClipboardComesBackWhole) {
  put_in_front("com.apple.mail");
  platform::front_app_sim::set_selection(kFront, "  Bitte um Rückruf  ");
  struct Case {
    std::function<void()> clipboard_before;
    std::optional<std::string> text_after;
    std::optional<std::string> other_after;
  };
  // Text, content that is not text, and an empty clipboard. The empty one must come back empty
  // rather than keep the copied selection.
  const Case cases[] = {
      {[] { platform::pasteboard_sim::put_from_elsewhere("vorher"); }, "vorher", std::nullopt},
      {[] { platform::pasteboard_sim::put_other_from_elsewhere("bild.png"); }, std::nullopt, "bild.png"},
      {[] { (void)platform::clear_pasteboard(); }, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    c.clipboard_before();
    const auto result = probe_front_app(app, 1);
    EXPECT_EQ(result.material, "Bitte um Rückruf");
    // The dereference unwraps the read itself; the value inside is none when the clipboard holds
    // no text.
    EXPECT_EQ(*platform::pasteboard_text(), c.text_after);
    EXPECT_EQ(platform::pasteboard_sim::other_content(), c.other_after);
  }
}

TEST_F(ProbeTest, NoSelectionOrNoPermissionGivesNoMaterialAndLeavesTheClipboard) {
  put_in_front("com.apple.mail");
  platform::pasteboard_sim::put_from_elsewhere("vorher");
  // The count shows more than the text would: a clipboard overwritten and then restored reads the
  // same but has a higher count.
  const auto count = platform::pasteboard_change_count();
  EXPECT_EQ(probe_front_app(app, 1).material, std::nullopt);
  EXPECT_EQ(platform::pasteboard_change_count(), count);
  EXPECT_EQ(*platform::pasteboard_text(), "vorher");

  platform::front_app_sim::set_selection(kFront, "Auswahl");
  platform::accessibility_sim::set_trusted(false);
  // The probe above may have posted a copy key, so the list is cleared before checking that none
  // is posted without permission.
  platform::key_events_sim::reset();
  EXPECT_EQ(probe_front_app(app, 1).material, std::nullopt);
  EXPECT_TRUE(platform::key_events_sim::posted().empty());
}

TEST_F(ProbeTest, ALongSelectionIsCutToTwentyThousandCharacters) {
  put_in_front("com.apple.mail");
  std::string selection;
  // Each "ä" takes two bytes in UTF-8, so the selection has 25,000 characters in 50,000 bytes. A
  // limit counted in bytes would leave 10,000 characters and fail the check below.
  for (int i = 0; i < 25'000; ++i) selection += "ä";
  platform::front_app_sim::set_selection(kFront, selection);
  const auto material = probe_front_app(app, 1).material;
  ASSERT_TRUE(material);
  EXPECT_EQ(char_count(*material), 20'000u);
}

TEST_F(ProbeTest, ALateProbeLeavesTheFieldKindAndTheBarAlone) {
  put_in_front("com.apple.mail");
  {
    // The block lets go of the state's lock before the probe runs, which needs the same lock to
    // look at the phase and the counter.
    auto s = core_->state.lock();
    s->phase = DictationPhase::idle;  // discarded meanwhile
    s->dictation.reset();
  }
  // The caller still gets the kind; only the shared state is spared.
  EXPECT_EQ(probe_front_app(app, 1).field, "mail");
  EXPECT_EQ(core_->state.lock()->field_kind, "other");
  {
    auto s = core_->state.lock();
    s->phase = DictationPhase::recording;
    // The phase fits again, but the probe carries number 1 while the counter says 2.
    s->dictation_counter = 2;  // a newer dictation
  }
  (void)probe_front_app(app, 1);
  EXPECT_EQ(core_->state.lock()->field_kind, "other");
  EXPECT_TRUE(events("overlay", "overlay").empty());
}

TEST_F(ProbeTest, TheProbeThreadsResultIsJoinedOnceAndDroppingItNeverWaits) {
  put_in_front("com.google.chrome", "Posteingang - Gmail");
  platform::front_app_sim::set_selection(kFront, "Text");
  const auto probe = start_probe(app, 1);
  const auto result = probe->join();
  // A probe that died would give none here, and the lines below would read an empty result.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->field, "mail");
  EXPECT_EQ(result->material, "Text");
  start_probe(app, 1).reset();  // let go unobserved
}

}  // namespace
}  // namespace plappino::app
