/*
 * Runs the paste code against simulated platform services, so a test sets up a clipboard, a front
 * window and permissions, calls one function and reads back what reached the window and what
 * stayed on the clipboard. The fixture's environment runs main-thread tasks on the spot and
 * records the sleeps instead of waiting, which lets a test step in halfway through a paste. The
 * simulations keep their state outside the fixture, so it is reset around each fixture test, and
 * tests that loop over cases call SetUp again for each one.
 */
#include "recordings/paste.h"

#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/keyboard_layout.h"
#include "platform/pasteboard.h"
#include "platform/tccutil.h"

namespace plappino::recordings {
namespace {

using namespace std::chrono_literals;
namespace sim_pb = platform::pasteboard_sim;
namespace sim_front = platform::front_app_sim;
namespace sim_keys = platform::key_events_sim;
namespace sim_layout = platform::keyboard_layout_sim;
namespace sim_ax = platform::accessibility_sim;

// Process ids of the two simulated applications. Neither may equal this process's own id, or
// activate_app would return before activating it.
constexpr std::int32_t kEditor = 5151;
constexpr std::int32_t kOther = 6262;

// A simulation that a test changes has to be reset here too, or its state carries over into the
// next test.
void reset_desktop() {
  sim_pb::reset();
  sim_front::reset();
  sim_keys::reset();
  sim_layout::reset();
  sim_ax::reset();
  platform::tccutil_sim::reset();
}

class PasteTest : public ::testing::Test {
 protected:
  // Also called by hand between the cases of a table. It replaces the simulated desktop and three
  // members of env, but leaves sleeps, on_sleep and env.rule_front as they were, so a case that
  // sets those must set or clear them itself.
  void SetUp() override {
    reset_desktop();
    sim_front::add_application({kEditor, std::string("org.example.editor")});
    sim_front::add_application({kOther, std::string("org.example.other")});
    sim_front::set_frontmost(kEditor);
    // Without trust paste_text stops after writing the clipboard, and no test would see a key.
    sim_ax::set_trusted(true);
    env.run_on_main_wait = [](std::function<void()> task, std::chrono::milliseconds) {
      task();
      return true;
    };
    // Answering false sends key lookups through run_on_main_wait rather than straight to
    // key_code_for_char.
    env.is_main_thread = [] { return false; };
    env.sleep = [this](std::chrono::milliseconds ms) {
      sleeps.push_back(ms);
      if (on_sleep) on_sleep(ms);
    };
  }
  void TearDown() override { reset_desktop(); }

  // Folds two results into one: an unreadable clipboard and one without text both come back as
  // none.
  std::optional<std::string> clipboard() { return platform::pasteboard_text().value_or(std::nullopt); }

  PasteEnv env;
  std::vector<std::chrono::milliseconds> sleeps;
  // Runs inside each recorded sleep, so a test can change the desktop between two steps of a
  // paste.
  std::function<void(std::chrono::milliseconds)> on_sleep;
};

TEST_F(PasteTest, PastesAndPutsThePreviousTextBack) {
  ASSERT_TRUE(platform::set_pasteboard_text("vorher"));
  const auto outcome = paste_text("Hallo Welt", true, env);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->left_on_clipboard);
  EXPECT_EQ(sim_front::pastes(kEditor), std::vector<std::optional<std::string>>{"Hallo Welt"});
  EXPECT_EQ(clipboard(), "vorher");
  // 60 ms before the keys, 8 ms after the key down and again after the key up, then 400 ms for the
  // window to read the text before the old contents return.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{60ms, 8ms, 8ms, 400ms}));
  EXPECT_EQ(sim_keys::posted(), (std::vector<sim_keys::PostedKey>{{9, true, platform::kCommandFlag},
                                                                  {9, false, platform::kCommandFlag}}));
}

// Covers when the previous contents come back: only if restore was asked for, there was something
// to keep, and the clipboard still holds the pasted text.
TEST_F(PasteTest, WhatStaysOnTheClipboard) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: an image
    bool empty_before;
    bool restore;
    bool copied_meanwhile;
    std::optional<std::string> after;
    std::optional<std::string> image_after;
  };
  const std::vector<Case> cases = {
      {"no restore", "vorher", false, false, false, "Diktat", std::nullopt},
      {"image before", std::nullopt, false, true, false, std::nullopt, "bild.png"},
      {"image before, no restore", std::nullopt, false, false, false, "Diktat", std::nullopt},
      {"empty before", std::nullopt, true, true, false, "Diktat", std::nullopt},
      {"changed during the wait", "vorher", false, true, true, "anderes", std::nullopt},
  };
  for (const auto& c : cases) {
    SetUp();
    // A case with neither a text nor empty_before starts from an image; the "empty before" case
    // leaves the clipboard as the reset made it.
    if (c.before) sim_pb::put_from_elsewhere(c.before);
    else if (!c.empty_before) sim_pb::put_other_from_elsewhere("bild.png");
    if (c.copied_meanwhile)
      on_sleep = [](std::chrono::milliseconds ms) {
        // The 400 ms wait is the last one before the clipboard is compared with the pasted text,
        // so a copy made here must survive.
        if (ms == 400ms) sim_pb::put_from_elsewhere("anderes");
      };
    ASSERT_TRUE(paste_text("Diktat", c.restore, env)) << c.name;
    EXPECT_EQ(clipboard(), c.after) << c.name;
    EXPECT_EQ(sim_pb::other_content(), c.image_after) << c.name;
    // SetUp does not clear the hook; left in place, it would copy "anderes" during later cases as
    // well.
    on_sleep = nullptr;
  }
}

TEST_F(PasteTest, AClipboardThatCouldNotBeKeptLeavesThePasteAloneAndIsNamed) {
  sim_pb::put_other_from_elsewhere("foto.png");
  sim_pb::set_unkeepable(true);
  auto outcome = paste_text("Diktat", true, env);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->left_on_clipboard);
  // The snapshot is partial and nothing was restored, which previous_lost turns into this
  // sentence.
  EXPECT_EQ(outcome->previous_lost, kPreviousNotKeptText);
  EXPECT_EQ(sim_front::pastes(kEditor), std::vector<std::optional<std::string>>{"Diktat"});
  EXPECT_EQ(clipboard(), "Diktat");
  // Nothing was to be put back: nothing is missed.
  outcome = paste_text("Zwei", false, env);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->previous_lost, "");
}

// Each says why the text was not typed.
TEST_F(PasteTest, WithoutPermissionKeyEventsOrAWindowInFrontTheTextIsLeftOnTheClipboard) {
  // Three ways out of paste_text in turn, without a new SetUp between them, so each step undoes
  // the failure set by the one before. All three come after the clipboard write, which is why the
  // new text is there each time.
  sim_ax::set_trusted(false);
  auto outcome = paste_text("Diktat", true, env);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->left_on_clipboard);
  EXPECT_EQ(outcome->not_typed_because, kNotPermittedText);
  EXPECT_TRUE(sim_keys::posted().empty());
  EXPECT_EQ(clipboard(), "Diktat");

  sim_ax::set_trusted(true);
  sim_keys::fail_events(true);
  outcome = paste_text("Zwei", true, env);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->left_on_clipboard);
  EXPECT_EQ(outcome->not_typed_because, kKeysRefusedText);
  EXPECT_EQ(clipboard(), "Zwei");

  // No window has the keyboard (a Wayland program in front): the paste keys
  // would reach nothing and the previous contents would take the text's place.
  sim_keys::reset();
  sim_front::set_frontmost(std::nullopt);
  // A known earlier text, so a wrongly restored clipboard would show.
  ASSERT_TRUE(platform::set_pasteboard_text("vorher"));
  outcome = paste_text("Drei", true, env);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->left_on_clipboard);
  EXPECT_EQ(outcome->not_typed_because, kNoWindowText);
  EXPECT_TRUE(sim_keys::posted().empty());
  EXPECT_EQ(clipboard(), "Drei");
}

TEST_F(PasteTest, IntoATerminalItsOwnPasteKeysAndNoUndoAfterwards) {
  constexpr std::int32_t kTerminal = 7373;
  struct Case {
    const char* window_class;
    // The first two values are left_on_clipboard and undoable. A text that was left behind keeps
    // the default undoable of true, since only a finished paste works it out.
    ClipboardOutcome outcome;
    std::vector<sim_keys::PostedKey> posted;
  };
  constexpr auto kControlShift = platform::kCommandFlag | platform::kShiftFlag;
  const Case cases[] = {
      {"Gnome-terminal", {false, false}, {{9, true, kControlShift}, {9, false, kControlShift}}},
      // It pastes only the selection, which this machine does not have: no
      // key at all rather than one that pastes something else.
      {"XTerm", {true, true, {}, std::string(kSelectionRefusedText)}, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    sim_front::add_application({kTerminal, std::string(c.window_class)});
    sim_front::set_frontmost(kTerminal);
    const auto outcome = paste_text("ls -l", true, env);
    ASSERT_TRUE(outcome) << c.window_class;
    EXPECT_EQ(*outcome, c.outcome) << c.window_class;
    EXPECT_EQ(sim_keys::posted(), c.posted) << c.window_class;
    EXPECT_EQ(sim_front::pastes(kTerminal).size(), c.posted.empty() ? 0u : 1u) << c.window_class;
  }
}

// The window is judged once the clipboard has been read, just before the
// text would go on it. A window ruled out gets no key; the text goes on the
// clipboard or, ruled out whole, leaves the clipboard as it was.
TEST_F(PasteTest, AWindowRuledOutGetsNoKeyAndTheClipboardAsTheRuleSays) {
  using Reach = FrontRule::Reach;
  struct Case {
    Reach reach;
    // Reach::nothing returns before the clipboard is written and turns the reason into an error;
    // clipboard_only is a success that carries the reason.
    ClipboardResult outcome;
    const char* clipboard_after;
  };
  const Case cases[] = {
      {Reach::nothing, fail("nicht hier"), "vorher"},
      {Reach::clipboard_only, ClipboardOutcome{.left_on_clipboard = true, .not_typed_because = "nicht hier"},
       "rm -rf ~\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_TRUE(platform::set_pasteboard_text("vorher"));
    // Stays none if the rule is never asked, so the check below proves both the call and the
    // window in front at that moment.
    std::optional<std::int32_t> judged;
    // Captures this round's locals by reference, so each round must set the rule anew before
    // pasting.
    env.rule_front = [&] {
      judged = frontmost_pid();
      return FrontRule{c.reach, "nicht hier"};
    };
    EXPECT_EQ(paste_text("rm -rf ~\n", true, env), c.outcome);
    EXPECT_EQ(judged, kEditor);
    EXPECT_EQ(clipboard(), c.clipboard_after);
    EXPECT_TRUE(sim_keys::posted().empty());
    EXPECT_TRUE(sim_front::pastes(kEditor).empty());
  }
}

TEST_F(PasteTest, TheNoticeOfTextLeftOnTheClipboardNamesTheKeysThatPasteInTheWindowInFront) {
  constexpr std::int32_t kFront = 7474;
  struct Case {
    const char* window_class;
    const char* notice;
  };
  const Case cases[] = {
      {"org.example.editor", "Text in der Zwischenablage, Strg+V fügt ein"},
      {"Gnome-terminal", "Text in der Zwischenablage, Strg+Umschalt+V fügt ein"},
      {"kitty", "Text in der Zwischenablage, Strg+Umschalt+V fügt ein"},
      {"XTerm", "Text in der Zwischenablage, Umschalt+Einfg fügt ein"},
  };
  for (const auto& c : cases) {
    SetUp();
    sim_front::add_application({kFront, std::string(c.window_class)});
    sim_front::set_frontmost(kFront);
    EXPECT_EQ(on_clipboard_notice(), c.notice) << c.window_class;
  }
}

TEST_F(PasteTest, UnreachableClipboardFails) {
  // Both cases fail at the write; a snapshot that fails does not stop paste_text by itself.
  for (const bool unreachable : {true, false}) {
    SetUp();
    if (unreachable) sim_pb::set_unreachable(true);
    else sim_pb::refuse_writes(true);
    EXPECT_EQ(paste_text("x", true, env), ClipboardResult(fail("Zwischenablage nicht erreichbar.")));
    EXPECT_EQ(copy_to_clipboard("x"), ClipboardResult(fail("Zwischenablage nicht erreichbar.")));
    EXPECT_TRUE(sim_front::pastes(kEditor).empty());
  }
}

TEST_F(PasteTest, KeyCodesFollowTheLayoutAndFallBack) {
  EXPECT_EQ(key_code_for_char('v'), (KeyCode{true, 9}));
  sim_layout::use_layout(sim_layout::german_layout());
  // The fixed code for z is 6, so 16 can only come from the layout.
  EXPECT_EQ(key_code_for_char('z'), (KeyCode{true, 16}));
  auto no_v = sim_layout::us_layout();
  no_v.erase(9);
  // 'V' is 86; minus 'A' (65) plus 'a' (97) gives 118, which is 'v', so code 40 matches.
  no_v[40] = u"V";  // a capital counts as its letter
  sim_layout::use_layout(no_v);
  EXPECT_EQ(key_code_for_char('v'), (KeyCode{true, 40}));
  no_v.erase(40);
  sim_layout::use_layout(no_v);
  EXPECT_EQ(key_code_for_char('v'), (KeyCode{true, 9}));
  sim_layout::remove_layout_data();
  EXPECT_EQ(key_code_for_char('c'), (KeyCode{true, 8}));
  // Only z, v and c have fixed codes, so any other letter is not found without a layout.
  EXPECT_EQ(key_code_for_char('q'), (KeyCode{}));
}

TEST_F(PasteTest, ABusyMainThreadGivesTheFixedCode) {
  sim_layout::use_layout(sim_layout::german_layout());
  std::vector<std::chrono::milliseconds> limits;
  // Never runs the task and reports a timeout. The German layout would give 16 for z, so the 6
  // below shows the fallback.
  env.run_on_main_wait = [&](std::function<void()>, std::chrono::milliseconds limit) {
    limits.push_back(limit);
    return false;
  };
  EXPECT_EQ(post_command_key('z', env), (PostedKey{true, 6}));
  EXPECT_EQ(limits, std::vector<std::chrono::milliseconds>{1000ms});
  EXPECT_EQ(post_command_key('q', env), PostedKey{});
}

TEST_F(PasteTest, ActivatesTheTargetOnlyWhileThisProgramIsInFront) {
  sim_front::set_frontmost(platform::own_pid());
  activate_app(true, kEditor, env);
  EXPECT_EQ(sim_front::activations(), std::vector<std::int32_t>{kEditor});
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{150ms});

  // None of the next three calls may activate anything: another program is in front, there is no
  // target, or the target is this process. The count therefore stays at the one activation from
  // above.
  sim_front::set_frontmost(kOther);
  activate_app(true, kEditor, env);
  sim_front::set_frontmost(platform::own_pid());
  activate_app(false, kEditor, env);
  activate_app(true, platform::own_pid(), env);
  EXPECT_EQ(sim_front::activations().size(), 1u);
}

TEST_F(PasteTest, PasteJobKeepsOrCopiesAsAsked) {
  ASSERT_TRUE(platform::set_pasteboard_text("vorher"));
  // The last two values are clipboard_only and keep_clipboard. The editor is already in front, so
  // the target is not activated.
  auto outcome = paste_job({"nur kopiert", true, kEditor, true, false}, env);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->left_on_clipboard);
  EXPECT_TRUE(sim_front::pastes(kEditor).empty());

  outcome = paste_job({"behalten", true, kEditor, false, true}, env);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->left_on_clipboard);
  EXPECT_EQ(clipboard(), "behalten");
}

TEST_F(PasteTest, PromptAccessibility) {
  EXPECT_TRUE(prompt_accessibility());
  // A trusted program returns at once; resetting its entry here would be a needless call to the
  // tool.
  EXPECT_TRUE(platform::tccutil_sim::calls().empty());
  sim_ax::set_trusted(false);
  sim_ax::prompt_grants(true);
  EXPECT_TRUE(prompt_accessibility());
  EXPECT_EQ(platform::tccutil_sim::calls(),
            (std::vector<std::vector<std::string>>{{"reset", "Accessibility", "one.lindenhaus.voxhafen.desktop"}}));
  EXPECT_EQ(sim_ax::prompts_shown(), 1);
}

TEST(TruncateText, TrimsAndCountsCharacters) {
  EXPECT_EQ(truncate_text(" \t\n "), std::nullopt);
  EXPECT_EQ(truncate_text("  Hallo \n"), "Hallo");
  std::string umlauts;
  for (int i = 0; i < 25'000; ++i) umlauts += "ä";
  const auto cut = truncate_text(umlauts);
  ASSERT_TRUE(cut);
  // The limit counts characters, not bytes: 20,000 times "ä" at two bytes in UTF-8 is 40,000.
  EXPECT_EQ(cut->size(), 40'000u);
}

TEST(NextTitlePart, DropsCountsAndEmptyPieces) {
  // The two separators in a row enclose an empty piece, which is skipped. " (12+) Chat" is trimmed
  // first, so its count is at the start and can be dropped.
  TitleParts parts("(3) Posteingang -  - Mail (a) x -  (12+) Chat");
  std::vector<std::string> got;
  while (auto part = next_title_part(parts)) got.push_back(*part);
  EXPECT_EQ(got, (std::vector<std::string>{"Posteingang", "Mail (a) x", "Chat"}));
  // The letter in the brackets means it is no count, so the piece stays whole.
  TitleParts letters("(a1) Entwurf");
  EXPECT_EQ(next_title_part(letters), "(a1) Entwurf");
  EXPECT_EQ(next_title_part(letters), std::nullopt);
}

}  // namespace
}  // namespace plappino::recordings
