/*
 * Checks the dictation shortcut from the plain step function up to whole dictations and meetings
 * run against simulated system services. Registration goes through the main thread, while key
 * events are passed straight to on_shortcut with key times chosen by the test. An event changes
 * shortcut_state at once but only queues the dictation work, so drain_jobs has to come before a
 * check of the phase. After a finish, the runtime's pending result task must run too before the
 * phase is idle again and the next dictation can start.
 */
#include "app/shortcut.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/app_test_support.h"
#include "app/bar_actions.h"
#include "app/dictation.h"
#include "app/meeting_control.h"
#include "app/slots.h"
#include "app/use_original.h"
#include "platform/keyboard_layout.h"
#include "platform/sound_machine.h"
#include "platform/system_shortcuts.h"
#include "tests/support/eventually.h"

namespace plappino::app {
namespace {

using shell::ShortcutEvent;
using test_support::eventually;

// Dereferences the result unchecked, so the text must be one that parse_shortcut accepts.
shell::Shortcut parse(std::string_view text) { return *shell::parse_shortcut(text); }

// Calls shortcut_step without fixture or clock: phase, state, event and the time since the press
// are all it gets, so each row stands alone.
TEST(ShortcutStepTest, PressesAndReleasesFollowTheTable) {
  using enum DictationPhase;
  using enum ShortcutState;
  const auto press = ShortcutEvent::pressed;
  const auto release = ShortcutEvent::released;
  struct Case {
    DictationPhase phase;
    ShortcutState state;
    ShortcutEvent event;
    std::uint64_t since_ms;
    ShortcutState next;
    ShortcutJob job;
  };
  // A release at 399 ms counts as a tap and latches; at 400 ms it is a hold and finishes. The same
  // holds while the phase is still idle, because the press sets held before the queued start job
  // has changed the phase. A press in idle starts afresh even from a leftover latched state, and a
  // press while finishing changes nothing.
  const Case cases[] = {
      {idle, up, press, 0, held, ShortcutJob::start},
      {idle, latched, press, 0, held, ShortcutJob::start},
      {recording, held, press, 0, held, ShortcutJob::none},
      {recording, up, press, 0, up, ShortcutJob::finish},
      {recording, latched, press, 0, up, ShortcutJob::finish},
      {finishing, up, press, 0, up, ShortcutJob::none},
      {finishing, latched, press, 0, latched, ShortcutJob::none},
      {recording, held, release, 399, latched, ShortcutJob::none},
      {recording, held, release, 400, up, ShortcutJob::finish},
      {idle, held, release, 399, latched, ShortcutJob::none},
      {idle, held, release, 400, up, ShortcutJob::finish},
      {recording, latched, release, 5000, latched, ShortcutJob::none},
      {recording, up, release, 5000, up, ShortcutJob::none},
  };
  for (const auto& c : cases) {
    const auto step = shortcut_step(c.phase, c.state, c.event, c.since_ms);
    EXPECT_EQ(step.state, c.next) << int(c.phase) << int(c.state) << int(c.event) << c.since_ms;
    EXPECT_EQ(step.job, c.job) << int(c.phase) << int(c.state) << int(c.event) << c.since_ms;
    // Only a press that starts a dictation may be noted as the press that a later release is
    // measured from.
    EXPECT_EQ(step.note_press, c.job == ShortcutJob::start);
  }
}

// The simulators and the key name slot are process-wide, so they are reset around each test;
// otherwise one test's layout or taken combinations would decide the next one's result.
class ShortcutTest : public AppTest {
 protected:
  ShortcutTest() {
    platform::system_shortcuts_sim::reset();
    platform::keyboard_layout_sim::reset();
    // Without this, labels would still show the key names that an earlier test had stored.
    layout_key_names().set({});
  }
  ~ShortcutTest() override {
    platform::system_shortcuts_sim::reset();
    platform::keyboard_layout_sim::reset();
  }

  // The lambda writes to a local variable, so this relies on on_main having run it to the end
  // before it returns.
  Result<void> register_on_main(std::string_view text) {
    Result<void> result;
    on_main([&] { result = register_hotkey(app, text); });
    return result;
  }
  // Returns a copy made under the lock, which is released again at the end of the statement.
  std::optional<shell::Shortcut> registered() { return core_->state.lock()->registered_shortcut; }
};

TEST_F(ShortcutTest, LabelsNameTheKeysAsGermanKeyboardsPrintThem) {
  struct Case {
    bool german;
    std::string_view text;
    std::string_view label;
  };
  // With the German layout, KeyY is labelled Z because that is what the key prints, and
  // BracketRight prints a plus sign, hence the doubled one in "Strg++". The last two rows come
  // back untranslated: a repeated modifier or a key given by its German name leaves the text as it
  // was.
  const Case cases[] = {
      {false, "Alt+Space", "Alt+Leertaste"},
      {false, "Control+Alt+KeyD", "Strg+Alt+D"},
      {false, "F5", "F5"},
      {false, "Control+Alt+Shift+Super+KeyA", "Strg+Alt+Umschalt+Super+A"},
      {false, "Super+KeyY", "Super+Y"},
      {true, "Super+KeyY", "Super+Z"},
      {true, "Alt+Minus", "Alt+ß"},  // no single upper-case letter: stays as printed
      {true, "Control+Semicolon", "Strg+Ö"},
      {true, "Control+BracketRight", "Strg++"},
      {false, "Numpad5", "Ziffernblock 5"},
      {false, "Alt+NumpadEnter", "Alt+Ziffernblock Eingabe"},
      {false, "Shift+Escape", "Umschalt+Esc"},
      {false, "Control+Backspace", "Strg+Rücktaste"},
      {false, "Alt+Enter", "Alt+Eingabe"},
      {false, "Alt+Home", "Alt+Pos1"},
      {false, "Alt+End", "Alt+Ende"},
      {false, "Control+Delete", "Strg+Entf"},
      {false, "Control+PageUp", "Strg+Bild auf"},
      {false, "Control+PageDown", "Strg+Bild ab"},
      {false, "Super+ArrowLeft", "Super+←"},
      {false, "F13", "F13"},
      {false, "Alt+Alt+Space", "Alt+Alt+Space"},
      {false, "Leertaste", "Leertaste"},
  };
  for (const auto& c : cases) {
    if (c.german)
      platform::keyboard_layout_sim::use_layout(platform::keyboard_layout_sim::german_layout());
    else
      platform::keyboard_layout_sim::reset();
    // The label is built from the names stored by the last refresh, so a changed layout shows only
    // after this call.
    on_main([&] { refresh_key_names(shell_); });
    EXPECT_EQ(hotkey_label(c.text), c.label) << c.text;
  }
}

// Goes through three refreshes: one off the main thread leaves the emptied slot empty, one on it
// fills the slot, and one without layout data keeps the earlier names instead of clearing them.
TEST_F(ShortcutTest, KeyNamesAreOnlyReadOnTheMainThreadAndOnlyWithLayoutData) {
  platform::keyboard_layout_sim::use_layout(platform::keyboard_layout_sim::german_layout());
  refresh_key_names(shell_);  // not the main thread
  EXPECT_TRUE(layout_key_names().copy().empty());
  on_main([&] { refresh_key_names(shell_); });
  EXPECT_EQ(layout_key_names().copy().size(), 47u);

  platform::keyboard_layout_sim::remove_layout_data();
  on_main([&] { refresh_key_names(shell_); });
  EXPECT_EQ(hotkey_label("Super+KeyY"), "Super+Z") << "the last names stay";
}

TEST_F(ShortcutTest, LayoutCharactersMustBeOnePrintableUnit) {
  // A character is one UTF-16 unit here. The space, the pair "ab", the control character 0x85 and
  // the lone surrogate 0xD83D give no name, while "ü" passes although it takes two bytes in UTF-8.
  // Key code 9 below has no entry at all.
  platform::keyboard_layout_sim::use_layout({{0, u"a"}, {1, u" "}, {2, u"ab"}, {3, u"\x85"}, {4, u"\xD83D"}, {5, u"ü"}});
  EXPECT_EQ(layout_key_char(0), "a");
  EXPECT_EQ(layout_key_char(1), std::nullopt);
  EXPECT_EQ(layout_key_char(2), std::nullopt);
  EXPECT_EQ(layout_key_char(3), std::nullopt);
  EXPECT_EQ(layout_key_char(4), std::nullopt);
  EXPECT_EQ(layout_key_char(5), "ü");
  EXPECT_EQ(layout_key_char(9), std::nullopt);
}

// Covers four ways to be refused: a combination macOS uses itself, one held by another program in
// the shell, one the probe reports as existing, and a text that is no shortcut.
TEST_F(ShortcutTest, ARefusedShortcutGivesItsTextAndLeavesTheOldOneWorking) {
  ASSERT_TRUE(register_on_main("Alt+Space"));
  const auto old = parse("Alt+Space");
  shell_.hold_shortcut_elsewhere(parse("Control+Alt+KeyK"));
  // Key code 2 with Option and Shift is how the probe sees Alt+Shift+KeyD from the third row.
  platform::system_shortcuts_sim::set_probe_status(2, platform::kHotKeyOption | platform::kHotKeyShift,
                                                   platform::kHotKeyExistsStatus);
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"Super+Space", "Super+Leertaste benutzt macOS schon selbst. Bitte ein anderes wählen."},
      {"Control+Alt+KeyK", "Strg+Alt+K benutzt schon ein anderes Programm. Bitte ein anderes wählen."},
      {"Alt+Shift+KeyD", "Alt+Umschalt+D benutzt schon ein anderes Programm. Bitte ein anderes wählen."},
      {"Alt+Nonsense+Space", "Dieses Tastenkürzel kennt Plappino nicht."},
  };
  for (const auto& c : cases) {
    const auto result = register_on_main(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error);
    // The stored value alone is not enough: the shell must also still have the old shortcut
    // registered and accept its press and release.
    EXPECT_EQ(registered(), old) << c.text;
    EXPECT_TRUE(shell_.is_shortcut_registered(old)) << c.text;
    EXPECT_TRUE(shell_.press_shortcut(old)) << c.text;
    EXPECT_TRUE(shell_.release_shortcut(old));
  }
  // The refusal is returned to the caller only. No lasting problem is kept, because the old
  // shortcut still works.
  EXPECT_EQ(hotkey_problem().copy(), std::nullopt);
  EXPECT_FALSE(core_->state.lock()->no_shortcut_service);
}

// A Wayland session without X11 has no global shortcuts at all: no
// combination is "taken", and another one would fail the same way.
TEST_F(ShortcutTest, WithoutAShortcutServiceTheTextNamesTheMissingX11ForEveryCombination) {
  shell_.remove_shortcut_service();
  for (const std::string_view text : {"Control+Alt+KeyD", "Super+Shift+KeyK"}) {
    const auto result = register_on_main(text);
    ASSERT_FALSE(result) << text;
    EXPECT_NE(result.error().find("kein X11 (XWayland)"), std::string::npos) << result.error();
    // The wording for a taken combination must not appear, as it would send the person looking for
    // another one in vain.
    EXPECT_EQ(result.error().find("anderes Programm"), std::string::npos) << result.error();
    EXPECT_EQ(registered(), std::nullopt);
    // The settings page offers no other combination then.
    EXPECT_TRUE(core_->state.lock()->no_shortcut_service) << text;
  }
}

// An entry blocks a combination only if it is enabled and both its key code and its modifiers are
// present and match. The enabled value may be a boolean or a number, so 1 counts like true and 0
// like false.
TEST_F(ShortcutTest, TheSystemTestReadsOnlyEnabledEntriesWithCodeAndModifiers) {
  using platform::SymbolicHotKey;
  const std::int64_t space = 49;
  const std::int64_t option = platform::kHotKeyOption;
  struct Case {
    SymbolicHotKey entry;
    bool conflicts;
  };
  // The last row adds Shift, one of the four modifiers that count, so it is a different
  // combination from Alt+Space and leaves that free.
  const Case cases[] = {
      {{true, space, option}, true},
      {{false, space, option}, false},
      {{std::int64_t{1}, space, option}, true},
      {{std::int64_t{0}, space, option}, false},
      {{std::nullopt, space, option}, false},
      {{true, std::nullopt, option}, false},
      {{true, space, std::nullopt}, false},
      {{true, space, option | 0x20000}, true},  // bits outside the four modifiers do not count
      {{true, space, option | platform::kHotKeyShift}, false},
  };
  for (const auto& c : cases) {
    platform::system_shortcuts_sim::set_symbolic_hot_keys(std::vector<SymbolicHotKey>{c.entry});
    // A refusal means a conflict. The rows ask for the same Alt+Space again and again, so
    // registering the shortcut this program already holds has to succeed as well.
    EXPECT_EQ(!register_on_main("Alt+Space"), c.conflicts);
  }
  // No list at all differs from a list without a match: Super+Space, refused in the test above
  // while the simulator's own list applied, now goes through.
  platform::system_shortcuts_sim::set_symbolic_hot_keys(std::nullopt);
  EXPECT_TRUE(register_on_main("Super+Space")) << "without the list the test is skipped";
}

// F13 has no virtual key code in the tables, so neither the system's list nor the probe can be
// asked about it, and the registration must succeed without them.
TEST_F(ShortcutTest, AKeyOutsideTheCodeTablesSkipsBothTests) {
  ASSERT_TRUE(register_on_main("F13"));
  EXPECT_EQ(registered(), parse("F13"));
  EXPECT_EQ(virtual_key_code("F13"), std::nullopt);
  EXPECT_EQ(virtual_key_code("F12"), 111);
  EXPECT_EQ(virtual_key_code("Backquote"), 50);
}

// Follows one change through everything it touches: the shell's registration, the stored shortcut,
// the kept problem text and the tray item.
TEST_F(ShortcutTest, ASuccessfulChangeMovesTheRegistrationClearsTheProblemAndRelabelsTheTray) {
  auto item = shell::MenuItem::normal("hotkey", "Diktieren: ?", false);
  {
    // The inner block gives the tray's lock back before the registration, which needs the tray to
    // relabel the item.
    auto tray = core_->tray.lock();
    tray->hotkey = item;
    tray->icon = TrayIcon::idle;
  }
  // Plants an old problem so that its clearing can be seen.
  hotkey_problem().set("alt");
  ASSERT_TRUE(register_on_main("Alt+Space"));
  ASSERT_TRUE(register_on_main("Control+Shift+KeyD"));
  EXPECT_FALSE(shell_.is_shortcut_registered(parse("Alt+Space")));
  EXPECT_TRUE(shell_.is_shortcut_registered(parse("Control+Shift+KeyD")));
  EXPECT_EQ(registered(), parse("Control+Shift+KeyD"));
  EXPECT_EQ(hotkey_problem().copy(), std::nullopt);
  // The tray was given this same item, so the new label can be read through the test's own handle.
  EXPECT_EQ(item->text(), "Diktieren: Strg+Umschalt+D");
}

// Alt+Space goes to another holder while it is registered here, and Super+Space is then refused by
// the system's list. Taking Alt+Space back fails too, so nothing may stay stored, and the refusal
// is kept as the problem because no shortcut works any more.
TEST_F(ShortcutTest, WhenTheOldShortcutCannotBeHadAgainNoneIsStoredAndTheProblemIsKept) {
  ASSERT_TRUE(register_on_main("Alt+Space"));
  shell_.hold_shortcut_elsewhere(parse("Alt+Space"));
  const auto result = register_on_main("Super+Space");
  ASSERT_FALSE(result);
  EXPECT_EQ(registered(), std::nullopt);
  EXPECT_EQ(hotkey_problem().copy(), result.error());
}

TEST_F(ShortcutTest, PausingUnregistersAndResumingRegistersTheShortcutOnce) {
  ASSERT_TRUE(register_on_main("Alt+Space"));
  const auto shortcut = parse("Alt+Space");
  pause_hotkey(app, true);
  EXPECT_FALSE(shell_.is_shortcut_registered(shortcut));
  // Pausing and resuming set a state rather than toggle it: a repeated call must neither flip the
  // registration nor fail on it.
  pause_hotkey(app, true);
  EXPECT_FALSE(shell_.is_shortcut_registered(shortcut));
  pause_hotkey(app, false);
  EXPECT_TRUE(shell_.is_shortcut_registered(shortcut));
  pause_hotkey(app, false);
  EXPECT_TRUE(shell_.is_shortcut_registered(shortcut));
  EXPECT_FALSE(core_->state.lock()->shortcut_paused);
}

// Traces a tap: press at 5000 and release at 5399 are 399 ms apart, so the dictation stays
// latched. The press at 7000 finishes it.
TEST_F(ShortcutTest, ATapLatchesTheDictationAndTheNextPressFinishesIt) {
  platform::sound_machine::reset();
  ASSERT_TRUE(register_on_main("Alt+Space"));
  const auto shortcut = parse("Alt+Space");
  on_shortcut(app, shortcut, ShortcutEvent::pressed, 5000);
  // The time kept is the one the key event carried, not the program's clock.
  EXPECT_EQ(core_->state.lock()->last_press_time, 5000u);
  drain_jobs();
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::recording);
  EXPECT_EQ(core_->state.lock()->shortcut_state, ShortcutState::held);

  on_shortcut(app, shortcut, ShortcutEvent::released, 5399);
  EXPECT_EQ(core_->state.lock()->shortcut_state, ShortcutState::latched);
  on_shortcut(app, shortcut, ShortcutEvent::pressed, 7000);
  EXPECT_EQ(core_->state.lock()->shortcut_state, ShortcutState::up);
  drain_jobs();
  // The finish job leaves the phase at finishing; idle comes only with the result task further
  // down.
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::finishing);
  on_shortcut(app, shortcut, ShortcutEvent::released, 9000);
  EXPECT_EQ(core_->state.lock()->shortcut_state, ShortcutState::up) << "the release of that press changes nothing";
  runtime.run_pending();  // the result task ends the dictation
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::idle);
}

// A tap and a hold are told apart by the times the keyboard gave the press
// and the release, not by when the program handled them: on a busy machine
// both may be handled a second late, or the release long after the press.
TEST_F(ShortcutTest, TapAndHoldGoByTheKeyTimesAcrossTheClocksWrap) {
  platform::sound_machine::reset();
  ASSERT_TRUE(register_on_main("Alt+Space"));
  const auto shortcut = parse("Alt+Space");
  struct Case {
    const char* what;
    shell::KeyTime pressed;
    shell::KeyTime released;
    std::uint64_t handled_later_ms;  // how long after the press the release is handled
    ShortcutState after;
  };
  // From 0xFFFFFF00 the clock needs 256 ms to wrap, so a release at 0x50 comes after 336 ms, a
  // tap, and one at 0x90 after exactly 400 ms, a hold. A release stamped 10 ms before its press
  // counts as a tap; plain unsigned subtraction would make it a hold of many days.
  const Case cases[] = {
      {"a tap handled a second late", 20000, 20150, 1000, ShortcutState::latched},
      {"a hold handled at once", 30000, 30400, 0, ShortcutState::up},
      {"a tap across the wrap", 0xFFFFFF00u, 0x50u, 0, ShortcutState::latched},
      {"a hold across the wrap", 0xFFFFFF00u, 0x90u, 0, ShortcutState::up},
      {"a release stamped before its press", 40000, 39990, 0, ShortcutState::latched},
  };
  for (const auto& c : cases) {
    on_shortcut(app, shortcut, ShortcutEvent::pressed, c.pressed);
    drain_jobs();
    ASSERT_EQ(core_->state.lock()->phase, DictationPhase::recording) << c.what;
    // Moves only the program's clock. Measured by that clock, the first row's 150 ms tap would
    // look like a hold of a second.
    clock_.advance_ms(c.handled_later_ms);
    on_shortcut(app, shortcut, ShortcutEvent::released, c.released);
    EXPECT_EQ(core_->state.lock()->shortcut_state, c.after) << c.what;
    // End the dictation, whichever way it went on.
    if (c.after == ShortcutState::latched) on_shortcut(app, shortcut, ShortcutEvent::pressed, c.released + 1000);
    // Runs the finish queued either by a hold's release or by the press above; the result task
    // then brings the phase back to idle for the next row.
    drain_jobs();
    runtime.run_pending();
    ASSERT_EQ(core_->state.lock()->phase, DictationPhase::idle) << c.what;
  }
}

TEST_F(ShortcutTest, EscapeDiscardsOnlyARecordingDictation) {
  platform::sound_machine::reset();
  ASSERT_TRUE(register_on_main("Alt+Space"));
  // With no dictation running, Escape must do nothing, even if its event still arrives.
  on_shortcut(app, kEscapeShortcut, ShortcutEvent::pressed, 0);
  drain_jobs();
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::idle);
  on_shortcut(app, parse("Alt+Space"), ShortcutEvent::pressed, 0);
  drain_jobs();
  EXPECT_TRUE(shell_.is_shortcut_registered(kEscapeShortcut));
  // No drain lies between the two presses, so the second may arrive before the first one's discard
  // has run.
  on_shortcut(app, kEscapeShortcut, ShortcutEvent::pressed, 0);
  on_shortcut(app, kEscapeShortcut, ShortcutEvent::pressed, 0);  // the second finds nothing to discard
  drain_jobs();
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::idle);
  // The shortcut was still held when Escape ended the dictation. The state has to return to up, or
  // a later event would be judged by a press that no longer matters.
  EXPECT_EQ(core_->state.lock()->shortcut_state, ShortcutState::up);
  runtime.run_pending();
}

// However the dictation before ended, the shortcut during a meeting starts
// nothing and says why on the meeting bar, tapped or held, and the meeting
// keeps its bar's place for the notice's time.
TEST_F(ShortcutTest, DuringAMeetingTheShortcutSaysWhyHoweverTheDictationBeforeEnded) {
  platform::sound_machine::reset();
  ASSERT_TRUE(register_on_main("Control+Alt+KeyD"));
  const auto shortcut = parse("Control+Alt+KeyD");
  shell::KeyTime now = 10000;
  // Moves the key clock on by after_ms from the last event, sends the event and runs its job. The
  // runtime's own time stands still here and is advanced separately.
  const auto key = [&](ShortcutEvent event, std::uint64_t after_ms) {
    now += static_cast<shell::KeyTime>(after_ms);
    on_shortcut(app, shortcut, event, now);
    drain_jobs();
  };
  const auto bar = [&](std::string_view action, std::optional<std::string> id = std::nullopt) {
    on_main([&] { bar_action(app, action, id); });
  };
  // Reads the current dictation, so it may be called only while there is one. The rows call it
  // inside their lambdas for that reason, not while the table is being built.
  const auto dictation_id = [&] { return core_->state.lock()->dictation->folder.filename().string(); };
  struct Case {
    const char* what;
    std::function<void()> end_dictation;
  };
  // These endings go through the bar, Escape or the shortcut itself, and so may leave different
  // shortcut states behind; the press during the meeting must be answered alike after each.
  const Case cases[] = {
      {"paused, then discarded from the bar",
       [&] {
         bar("pause");
         bar("discard", dictation_id());
       }},
      {"discarded from the bar", [&] { bar("discard", dictation_id()); }},
      {"discarded with Escape",
       [&] {
         on_shortcut(app, kEscapeShortcut, ShortcutEvent::pressed, now);
         drain_jobs();
       }},
      {"finished with the shortcut",
       [&] {
         // The dictation is latched by now, so the press finishes it and the release that follows
         // changes nothing.
         key(ShortcutEvent::pressed, 2000);
         key(ShortcutEvent::released, 100);
       }},
      {"paused, then finished from the bar",
       [&] {
         bar("pause");
         bar("finish");
       }},
  };
  for (const auto& c : cases) {
    // A tap of 100 ms latches the dictation, so it goes on recording with no key held.
    key(ShortcutEvent::pressed, 1000);
    key(ShortcutEvent::released, 100);
    ASSERT_EQ(core_->state.lock()->phase, DictationPhase::recording) << c.what;
    c.end_dictation();
    runtime.run_pending();  // a finished dictation's result task
    ASSERT_EQ(core_->state.lock()->phase, DictationPhase::idle) << c.what;

    on_main([&] { ASSERT_TRUE(toggle_meeting(app)); });
    // Taken once the meeting runs. An unchanged counter shows that no dictation was begun, which
    // the idle phase alone could not tell if one had started and ended in between.
    const std::uint64_t counter = core_->state.lock()->dictation_counter;
    // 100 ms lies below the hold limit and 600 ms above it, so the release is tried both ways.
    for (const std::uint64_t held_ms : {100, 600}) {
      const std::string what = std::string(c.what) + (held_ms < kPushToTalkMs ? ", tapped" : ", held");
      // In the second pass the notice of the first is still up. It lasts beyond the 1000 ms
      // advanced below but must be gone after these 3000 ms more, or the next check would find the
      // old text.
      runtime.advance(std::chrono::milliseconds(3000));  // the last notice is gone
      ASSERT_EQ(last_overlay().find(kMeetingBlocksDictationText), std::string::npos) << what;
      key(ShortcutEvent::pressed, 1000);
      // Searches the raw JSON, so kind and label must stay neighbours in this order. The kind has
      // to remain meeting, as the notice only replaces that bar's label.
      EXPECT_NE(last_overlay().find(R"("kind":"meeting","label":"Während des Meetings geht kein Diktat")"),
                std::string::npos)
          << what << ": " << last_overlay();
      key(ShortcutEvent::released, held_ms);
      runtime.advance(std::chrono::milliseconds(1000));  // a tick of the meeting's monitor
      EXPECT_NE(last_overlay().find(kMeetingBlocksDictationText), std::string::npos) << what << ": " << last_overlay();
      // Copies the state under one lock, so the checks below all speak of the same moment.
      const CoreState s = *core_->state.lock();
      EXPECT_EQ(s.phase, DictationPhase::idle) << what;
      EXPECT_EQ(s.dictation_counter, counter) << what;
      // Had the refused press left held or latched behind, the next press or release would be
      // taken as part of a dictation that does not exist.
      EXPECT_EQ(s.shortcut_state, ShortcutState::up) << what;
      EXPECT_TRUE(s.meeting) << what;
    }
    // The meeting has to end before the next row, whose first press must start a dictation again.
    on_main([&] { stop_meeting(app, std::nullopt); });
    runtime.run_pending();
  }
}

// The shortcut for the original wording is derived from the dictation shortcut by adding Shift
// when the offer is made, and is then stored with the offer.
TEST_F(ShortcutTest, OtherShortcutsAreIgnoredAndTheUseOriginalShortcutIsTheOneKept) {
  ASSERT_TRUE(register_on_main("Alt+Space"));
  offer_original(app, 0, "gesagt");
  // A copy, so that the shortcut can still be checked after the offer is gone.
  const auto kept = core_->state.lock()->original->shortcut;
  ASSERT_EQ(kept, parse("Alt+Shift+Space"));

  // The dictation shortcut changes; the kept shortcut still serves the wording.
  ASSERT_TRUE(register_on_main("Control+KeyD"));
  // This is what would be derived from the new dictation shortcut. It must be ignored, because the
  // offer was made with Alt+Shift+Space.
  on_shortcut(app, parse("Control+Shift+KeyD"), ShortcutEvent::pressed, 0);
  on_shortcut(app, parse("Super+KeyQ"), ShortcutEvent::pressed, 0);
  EXPECT_EQ(core_->state.lock()->shortcut_state, ShortcutState::up);
  EXPECT_TRUE(core_->state.lock()->original);

  // Only the press uses the offer; a release leaves it in place.
  on_shortcut(app, *kept, ShortcutEvent::released, 0);
  EXPECT_TRUE(core_->state.lock()->original);
  on_shortcut(app, *kept, ShortcutEvent::pressed, 0);
  // The press only queues the work, so the test polls until the worker has taken the offer away.
  EXPECT_TRUE(eventually([&] { return !core_->state.lock()->original; }));
  // The extra shortcut must go with its offer, or it would stay taken from other programs with
  // nothing left to do.
  EXPECT_FALSE(shell_.is_shortcut_registered(*kept));
}

}  // namespace
}  // namespace plappino::app
