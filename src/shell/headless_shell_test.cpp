/*
 * Checks the headless shell through its public calls, standing in for the person and the desktop:
 * it presses shortcuts, chooses menu items and answers dialogs, then looks at what the handlers
 * heard. Where the main loop matters, LoopThread runs it on a second thread while the test body
 * posts work from outside. Such a test has to request an exit or close the last window before
 * calling finish(), which blocks until run() returns. That return also makes it possible to read
 * what the handlers collected without a lock. Tests about windows, monitors, shortcuts or dialogs
 * call the shell directly, with no loop running.
 */
#include "shell/headless_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/open_command.h"
#include "store/test_folder.h"

namespace plappino::shell {
namespace {

using namespace std::chrono_literals;

// The eight signature bytes plus two of filler. looks_like_png compares only the first eight, so
// this passes as an image although nothing could be drawn from it.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};

// Takes whatever bytes it is given, so the tray test can also build pictures that must be refused.
TrayPicture template_picture(std::vector<std::uint8_t> png) {
  TrayPicture picture;
  picture.png = std::move(png);
  picture.is_template = true;
  return picture;
}

// Runs the shell's loop on a thread of its own, which is then its main thread.
class LoopThread {
 public:
  // Returns only after the new thread has reported its id, so main_id() is valid at once, though
  // run() may not have started yet. The shell is held by reference and has to outlive this object;
  // the tests declare it first, so it is destroyed last.
  explicit LoopThread(HeadlessShell& shell, SetupStep setup = {}, RunEventHandler on_event = {}) {
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    result_ = std::async(std::launch::async, [&shell, setup = std::move(setup), on_event = std::move(on_event),
                                              started = std::move(started)]() mutable {
      // Must come before run(), which returns only when the loop has ended; set afterwards, the
      // constructor would wait for an id that cannot arrive.
      started.set_value(std::this_thread::get_id());
      return shell.run(std::move(setup), std::move(on_event));
    });
    main_id_ = id.get();
  }
  std::thread::id main_id() const { return main_id_; }
  // Blocks until the loop ends and hands out the exit code or the error of a failed setup. The
  // future is used up by this, so it can be called once.
  Result<int> finish() { return result_.get(); }

 private:
  // A future from std::async waits for its thread when destroyed, so a test that leaves early
  // without requesting an exit hangs here.
  std::future<Result<int>> result_;
  std::thread::id main_id_;
};

WindowConfig window_config(std::string label) {
  WindowConfig c;
  c.label = std::move(label);
  // Reads c.label because the parameter has already been moved from. "main" gets index.html, while
  // a label such as "overlay" gets overlay.html.
  c.page = c.label == "main" ? "index.html" : "overlay.html";
  c.visible = false;
  return c;
}

TEST(HeadlessShellTest, RunOnMainFromOtherThreadsRunsOnTheLoopThreadInOrder) {
  HeadlessShell shell;
  LoopThread loop(shell);
  std::mutex mutex;
  std::vector<std::pair<int, int>> posted, ran;
  bool all_on_main = true;
  // Counts the 3 threads times 100 tasks, so it opens only when all 300 have run.
  std::latch done(3 * 100);
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // One lock covers both recording and posting. Otherwise thread 0 could record (0, 5), be
        // overtaken by thread 1 recording and posting (1, 3), and `posted` would no longer show
        // the order in which the shell got the tasks.
        std::scoped_lock lock(mutex);
        posted.emplace_back(t, i);
        shell.run_on_main([&, t, i] {
          // The poster still holds this mutex while it posts, so the task has to run on the loop
          // thread; run inline in the poster it would lock the same mutex twice.
          std::scoped_lock inner(mutex);
          all_on_main = all_on_main && shell.is_main_thread() && std::this_thread::get_id() == loop.main_id();
          ran.emplace_back(t, i);
          done.count_down();
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  // Waiting here before the exit is requested keeps tasks from being left behind it in the queue.
  done.wait();
  shell.request_exit(0);
  EXPECT_EQ(loop.finish().value(), 0);
  EXPECT_TRUE(all_on_main);
  EXPECT_EQ(ran, posted);
  // This thread never ran the loop, so it is not the main thread.
  EXPECT_FALSE(shell.is_main_thread());
}

TEST(HeadlessShellTest, WaitingFormRunsOnMainAndInlineFromMain) {
  HeadlessShell shell;
  LoopThread loop(shell);
  bool on_main = false;
  // `on_main` needs no lock, because a wait that answers true has seen its task finish.
  EXPECT_TRUE(shell.run_on_main_wait([&] { on_main = shell.is_main_thread(); }, 5s));
  EXPECT_TRUE(on_main);

  bool nested_ran = false;
  // If the inner call were queued, it would sit behind the outer task that is waiting for it, run
  // out of its 1 ms and answer false.
  EXPECT_TRUE(shell.run_on_main_wait(
      [&] { nested_ran = shell.run_on_main_wait([&] {}, 1ms); }, 5s));
  EXPECT_TRUE(nested_ran) << "from the main thread it runs at once instead of waiting for itself";

  // A main thread that is busy makes the wait give up at its limit.
  std::latch release(1);
  // Keeps the loop inside this task until the latch opens, so the next waiting task cannot start
  // within its 20 ms.
  shell.run_on_main([&] { release.wait(); });
  EXPECT_FALSE(shell.run_on_main_wait([] {}, 20ms));
  // Without this the loop would stay blocked, never reach the exit, and finish() would hang.
  release.count_down();

  shell.request_exit(0);
  ASSERT_TRUE(loop.finish());
  EXPECT_FALSE(shell.run_on_main_wait([] {}, 1s)) << "the loop has ended";
}

TEST(HeadlessShellTest, AWaitEndsWhenTheLoopEndsBeforeTheTaskRan) {
  HeadlessShell shell;
  LoopThread loop(shell);
  std::latch release(1);
  // Holds the loop so that the exit and the waiting task can both queue up behind it.
  shell.run_on_main([&] { release.wait(); });
  shell.request_exit(0);  // queued before the waiting task: the loop ends first
  std::atomic<bool> about_to_wait{false};
  auto waited = std::async(std::launch::async, [&] {
    bool ran = false;
    about_to_wait = true;
    // The limit of an hour rules out a timeout as the reason for returning: only the end of the
    // loop can wake this wait in reasonable time.
    const bool done = shell.run_on_main_wait([&] { ran = true; }, std::chrono::hours(1));
    // False only if the wait reported failure and the task really did not run; either one alone
    // being true fails the test.
    return done || ran;
  });
  while (!about_to_wait) std::this_thread::yield();
  // Give the waiting task time to queue behind the exit; if it comes later
  // it finds the loop ended, which must answer the same.
  std::this_thread::sleep_for(20ms);
  release.count_down();
  EXPECT_FALSE(waited.get());
  EXPECT_EQ(loop.finish().value(), 0);
}

TEST(HeadlessShellTest, ExitWithoutCodeCanBeRefusedExitWithCodeGoesThrough) {
  HeadlessShell shell;
  std::mutex mutex;
  std::vector<std::string> seen;
  LoopThread loop(shell, {}, [&](RunEvent& e) {
    std::scoped_lock lock(mutex);
    switch (e.kind) {
      case RunEventKind::exit_requested:
        seen.push_back(e.exit_code ? "exit-requested " + std::to_string(*e.exit_code) : "exit-requested");
        // Refuses just the requests without a code, so the loop lives on to deliver the reopen and
        // the later exit with 3.
        if (!e.exit_code) e.prevent_exit();
        break;
      case RunEventKind::exit: seen.push_back("exit"); break;
      case RunEventKind::reopen: seen.push_back("reopen"); break;
    }
  });
  // Traced through the handler: the request without a code is noted and refused, the reopen
  // follows, then the request with code 3 is noted and let through, and "exit" comes last. The
  // loop's result is that 3.
  shell.request_exit(std::nullopt);
  shell.reopen();
  shell.request_exit(3);
  EXPECT_EQ(loop.finish().value(), 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"exit-requested", "reopen", "exit-requested 3", "exit"}));
}

TEST(HeadlessShellTest, ClosingAWindowAsksTheHandlerFirst) {
  HeadlessShell shell;
  std::vector<std::string> exits;
  LoopThread loop(
      shell,
      [&]() -> Result<void> {
        PLAPPINO_TRY(shell.create_window(window_config("main")));
        PLAPPINO_TRY(shell.create_window(window_config("overlay")));
        shell.set_window_event_handler([&](const std::string& label, WindowEvent& e) {
          if (e.kind == WindowEventKind::close_requested && label == "main") {
            // Refusing keeps the window in the shell; hiding it is then all the person sees of the
            // close. The overlay is not covered by the condition and goes away for good.
            e.prevent_close();
            (void)shell.window(label)->hide();
          }
        });
        return {};
      },
      [&](RunEvent& e) {
        if (e.kind == RunEventKind::exit_requested && !e.exit_code) exits.push_back("without code");
      });
  // Shown first because window_config creates it hidden; only then does finding it invisible later
  // prove that the close handler hid it. The wait also makes sure the setup is over before windows
  // are looked up.
  ASSERT_TRUE(shell.run_on_main_wait([&] { (void)shell.window("main")->show(); }, 5s));
  shell.close_window("main");
  shell.close_window("overlay");
  // An empty task as a barrier: once it has run, the checks below see what the two close requests
  // led to.
  ASSERT_TRUE(shell.run_on_main_wait([] {}, 5s));
  EXPECT_NE(shell.window("main"), nullptr);
  EXPECT_FALSE(shell.headless_window("main")->state().visible);
  EXPECT_EQ(shell.window("overlay"), nullptr);

  // With the handler gone nothing refuses the close, so "main" is really destroyed this time.
  shell.set_window_event_handler({});
  shell.close_window("main");  // the last window: the loop is asked to end without a code
  EXPECT_EQ(loop.finish().value(), 0);
  EXPECT_EQ(exits, std::vector<std::string>{"without code"});
}

TEST(HeadlessShellTest, AFailedSetupEndsTheRunBeforeTheLoop) {
  HeadlessShell shell;
  // Runs on the test's own thread and nobody requests an exit, so the call can only return because
  // the failed setup stops it.
  const auto result = shell.run([]() -> Result<void> { return fail("Menü fehlt."); }, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Menü fehlt.");
}

TEST(HeadlessShellTest, CommandsReachTheHandlerOnMainAndUnknownOnesGetTheShellsText) {
  HeadlessShell shell;
  shell.set_command_handler([&](const CommandCall& call, Responder responder) {
    // ADD_FAILURE instead of an ASSERT, since an ASSERT returns void and this lambda has to return
    // a Dispatch.
    if (!shell.is_main_thread()) ADD_FAILURE() << "handler off the main thread";
    if (call.name() == "copy_text") {
      auto text = call.string_arg("text");
      if (!text) {
        responder.reject(text.error());
        return Dispatch::handled;
      }
      // Answered later, from another thread.
      std::thread([responder, t = *text] { responder.resolve(Json(t + "!")); }).detach();
      return Dispatch::handled;
    }
    return Dispatch::unknown_command;
  });
  LoopThread loop(shell);
  // Turns the callback into a blocking call: it returns when the answer callback has filled the
  // promise, so a command that is never answered would hang the test. Each call may be answered
  // once, since a second set_value throws.
  auto ask = [&](std::string command, const char* args) {
    std::promise<CommandAnswer> answer;
    auto future = answer.get_future();
    shell.invoke("main", std::move(command), std::make_shared<const Json>(Json::parse(args)),
                 [p = std::make_shared<std::promise<CommandAnswer>>(std::move(answer))](CommandAnswer a) {
                   p->set_value(std::move(a));
                 });
    return future.get();
  };
  const auto unknown = ask("gibt_es_nicht", "{}");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.body, "Unbekannter Befehl „gibt_es_nicht“.");
  // An absent argument and one of the wrong type are told apart: {} gives "fehlt", while the
  // number 1 gives "ist ungültig". Both texts come from string_arg and are passed on by the
  // handler.
  const auto missing = ask("copy_text", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "Befehl „copy_text“: Angabe „text“ fehlt.");
  const auto wrong = ask("copy_text", R"({"text": 1})");
  EXPECT_EQ(wrong.body, "Befehl „copy_text“: Angabe „text“ ist ungültig.");
  const auto fine = ask("copy_text", R"({"text": "hallo"})");
  EXPECT_TRUE(fine.ok);
  // The body is JSON text, not the bare string, hence the quotes around hallo!.
  EXPECT_EQ(fine.body, "\"hallo!\"");

  shell.request_exit(0);
  ASSERT_TRUE(loop.finish());
  // After the loop a call is still answered, by the shell.
  EXPECT_FALSE(ask("copy_text", R"({"text": "x"})").ok);
}

TEST(HeadlessShellTest, EventsGoToAnExistingWindowAndToTheListeners) {
  HeadlessShell shell;
  ASSERT_TRUE(shell.create_window(window_config("main")));
  std::vector<EmittedEvent> heard;
  const auto id = shell.add_event_listener([&](const EmittedEvent& e) { heard.push_back(e); });
  ASSERT_TRUE(shell.emit_to("main", "tab", Json("einstellungen")));
  // Emitted without a payload, which listeners receive as the JSON text null.
  ASSERT_TRUE(shell.emit_to("main", "changed"));
  EXPECT_FALSE(shell.emit_to("overlay", "overlay", Json::object())) << "no such window";
  shell.remove_event_listener(id);
  // Sent after the listener was removed. The shell therefore counts three emitted events while the
  // listener heard two; the one refused for lack of a window counts in neither.
  ASSERT_TRUE(shell.emit_to("main", "changed"));

  // ASSERT rather than EXPECT, because the lines below index into the vector.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].window, "main");
  EXPECT_EQ(heard[0].event, "tab");
  EXPECT_EQ(heard[0].payload, "\"einstellungen\"");
  EXPECT_EQ(heard[1].payload, "null");
  EXPECT_EQ(shell.emitted().size(), 3u);
}

TEST(HeadlessShellTest, WindowsKeepTheirStateAndGeometry) {
  HeadlessShell shell;
  WindowConfig bar = window_config("overlay");
  bar.size = {760, 80};
  bar.focusable = false;
  auto window = shell.create_window(bar).value();
  EXPECT_FALSE(shell.create_window(bar)) << "labels are unique";

  // 760 × 2 = 1520 and 80 × 2 = 160: sizes are set in logical points and read back in physical
  // pixels.
  EXPECT_EQ(window->outer_size().value(), (PhysicalSize{1520, 160})) << "scale 2 of the primary monitor";
  ASSERT_TRUE(window->set_position({100, 200}));
  EXPECT_EQ(window->inner_position().value(), (PhysicalPosition{100, 200}));
  EXPECT_FALSE(shell.headless_window("overlay")->state().input_region) << "clicks everywhere until told";
  // An empty region is not the same as none: it is stored as a region with no rectangles, where
  // none means that the whole window takes clicks.
  ASSERT_TRUE(window->set_input_region({}));
  ASSERT_TRUE(window->set_drawn_shape(RoundedRect{{8, 17, 300, 46}, 23}));
  ASSERT_TRUE(window->make_non_activating_panel());
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->order_front_regardless());
  // set_focus refuses for a config that is not focusable as well as for a panel, and this window
  // is both.
  EXPECT_FALSE(window->set_focus()) << "a panel never takes the focus";

  // A copy taken at this moment; later changes to the window do not show in it.
  const auto state = shell.headless_window("overlay")->state();
  EXPECT_TRUE(state.visible);
  EXPECT_EQ(state.input_region, std::vector<LogicalRect>{});
  EXPECT_EQ(state.drawn_shape, (RoundedRect{{8, 17, 300, 46}, 23}));
  EXPECT_TRUE(state.non_activating_panel);
  EXPECT_FALSE(state.focused);
  EXPECT_EQ(state.front_orders, 1u);

  auto main = shell.create_window(window_config("main")).value();
  shell.headless_window("main")->simulate_minimize();
  EXPECT_TRUE(main->is_minimized().value());
  // Minimising took the focus away too, and restoring does not give it back, so set_focus is
  // needed as a step of its own.
  ASSERT_TRUE(main->unminimize());
  ASSERT_TRUE(main->set_focus());
  EXPECT_TRUE(main->is_focused().value());
  EXPECT_FALSE(main->is_minimized().value());
}

TEST(HeadlessShellTest, MonitorsAndCursorAreWhatTheTestSets) {
  HeadlessShell shell;
  Monitor left = HeadlessOptions::default_monitor();
  Monitor right = left;
  right.name = "rechts";
  // The right monitor starts at x = 2880, so x = 3000 lies on it and x = 10 on the left one. At x
  // = -5 there is no monitor, and the answer is empty rather than the nearest one.
  right.position = {2880, 0};
  right.scale_factor = 1.0;
  shell.set_monitors({left, right});
  EXPECT_EQ(shell.monitor_from_point(3000, 10)->name, "rechts");
  EXPECT_EQ(shell.monitor_from_point(10, 10)->name, left.name);
  EXPECT_FALSE(shell.monitor_from_point(-5, 10));
  shell.set_cursor_position(std::nullopt);
  EXPECT_FALSE(shell.cursor_position());
  // With no monitors at all there is no primary one either, and callers have to cope with that.
  shell.set_monitors({});
  EXPECT_FALSE(shell.primary_monitor());
}

TEST(HeadlessShellTest, ShortcutsAreDeliveredOnlyWhileRegistered) {
  HeadlessShell shell;
  struct Heard {
    std::string shortcut;
    ShortcutEvent event;
    KeyTime at;
    // Lets EXPECT_EQ compare a whole record at once, including the time.
    bool operator==(const Heard&) const = default;
  };
  std::vector<Heard> heard;
  // No loop runs in this test, so the handler is called within press_shortcut and
  // release_shortcut, on this thread.
  shell.set_shortcut_handler(
      [&](const Shortcut& s, ShortcutEvent e, KeyTime at) { heard.push_back({shortcut_text(s), e, at}); });
  const Shortcut alt_space = *parse_shortcut("Alt+Space");
  const Shortcut escape = *parse_shortcut("Escape");

  // Pressing answers whether anybody was told; before the registration nobody is, and nothing is
  // added to `heard`.
  EXPECT_FALSE(shell.press_shortcut(alt_space));
  ASSERT_TRUE(shell.register_shortcut(alt_space));
  EXPECT_FALSE(shell.register_shortcut(alt_space)) << "registered twice";
  EXPECT_TRUE(shell.press_shortcut(alt_space, 0xFFFFFFF0u));
  EXPECT_TRUE(shell.release_shortcut(alt_space, 0x20u));
  ASSERT_TRUE(shell.unregister_shortcut(alt_space));
  EXPECT_FALSE(shell.unregister_shortcut(alt_space));
  EXPECT_FALSE(shell.release_shortcut(alt_space));

  // Another program owning the keys makes registration fail, and the failed attempt must not leave
  // the shortcut marked as registered.
  shell.hold_shortcut_elsewhere(escape);
  EXPECT_FALSE(shell.register_shortcut(escape));
  EXPECT_FALSE(shell.is_shortcut_registered(escape));

  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], (Heard{"Alt+Space", ShortcutEvent::pressed, 0xFFFFFFF0u}));
  EXPECT_EQ(heard[1], (Heard{"Alt+Space", ShortcutEvent::released, 0x20u}));
  // From 0xFFFFFFF0 it is 0x10 to the wrap and 0x20 beyond it, 0x30 together. A plain comparison
  // would put the release before the press.
  EXPECT_EQ(key_time_between(heard[0].at, heard[1].at), 0x30u) << "across the wrap";
}

TEST(HeadlessShellTest, TrayAndMenusAreInspectableAndMenuChoicesArriveOnMain) {
  HeadlessShell shell;
  auto menu = Menu::create();
  menu->append(MenuItem::normal("quit", "Plappino beenden", true));
  // Three bytes are shorter than the signature. The refused attempt must not use up the id, as the
  // next line creates a tray under the same one.
  EXPECT_FALSE(shell.create_tray({"voxhafen", template_picture({1, 2, 3}), "Plappino", menu, true})) << "not an image";
  auto tray = shell.create_tray({"voxhafen", template_picture(kPng), "Plappino", menu, true}).value();
  EXPECT_FALSE(tray->set_icon(template_picture({0})));
  ASSERT_TRUE(tray->set_tooltip("Plappino nimmt auf"));
  EXPECT_EQ(shell.headless_tray("voxhafen")->state().tooltip, "Plappino nimmt auf");
  EXPECT_EQ(shell.tray("anderes"), nullptr);

  std::vector<std::string> chosen;
  bool on_main = true;
  // Set before the loop starts, so the choice made below finds it in place.
  shell.set_menu_event_handler([&](const std::string& id) {
    chosen.push_back(id);
    on_main = on_main && shell.is_main_thread();
  });
  LoopThread loop(shell);
  shell.choose_menu_item("quit");
  shell.request_exit(0);
  ASSERT_TRUE(loop.finish());
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
  EXPECT_TRUE(on_main);
}

TEST(HeadlessShellTest, FileDialogsAreAnsweredByTheTestOrWithNothingWhenTheShellGoes) {
  // Lives outside the inner block because the shell's end still calls back into it.
  std::vector<std::optional<FileChoice>> answers;
  {
    HeadlessShell shell({.tests_answer_dialogs = true});
    shell.pick_file({"Wortliste aus Dragon wählen", {{"Dragon-Wortliste", {"txt", "xml"}}}, "main"},
                    [&](std::optional<FileChoice> c) { answers.push_back(std::move(c)); });
    shell.pick_file({"zweiter", {}, ""}, [&](std::optional<FileChoice> c) { answers.push_back(std::move(c)); });
    ASSERT_EQ(shell.open_file_dialogs().size(), 2u);
    EXPECT_EQ(shell.open_file_dialogs()[0].filters[0].extensions[1], "xml");
    // Answers one of the two dialogs; the other is left open on purpose so that the shell's
    // destruction has to answer it with nothing.
    EXPECT_TRUE(shell.answer_file_dialog(FileChoice{"/tmp/worte.txt", "file:///tmp/worte.txt"}));
  }
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0]->path, std::filesystem::path("/tmp/worte.txt"));
  EXPECT_FALSE(answers[1]);
}

TEST(HeadlessShellTest, LaunchAtLoginIsTheEntryFile) {
  store::TestFolder home;
  HeadlessOptions options;
  // The state is kept in this file alone: pointing it into a temporary folder keeps the test away
  // from the real login items of whoever runs it.
  options.login_entry_file = home / "Library/LaunchAgents/Voxhafen.plist";
  HeadlessShell shell(options);
  EXPECT_FALSE(shell.autostart_enabled().value());
  ASSERT_TRUE(shell.enable_autostart());
  EXPECT_TRUE(shell.autostart_enabled().value());
  EXPECT_NE(store::read_file(home / "Library/LaunchAgents/Voxhafen.plist").find("<string>Voxhafen</string>"), std::string::npos);
  ASSERT_TRUE(shell.disable_autostart());
  EXPECT_FALSE(shell.autostart_enabled().value());
  EXPECT_TRUE(shell.disable_autostart()) << "nothing to remove is fine";
}

TEST(HeadlessShellTest, TheOpenerHandsAddressesAndFilesToTheSystemOpener) {
  // The recorder is shared by the whole process: recording keeps anything from really being
  // opened, and reset() drops calls left over from earlier tests.
  platform::open_sim::record_only(true);
  platform::open_sim::reset();
  HeadlessShell shell;
  ASSERT_TRUE(shell.open_url("https://example.org/neuigkeiten/"));
  ASSERT_TRUE(shell.open_path("/tmp/a b.txt"));
  platform::open_sim::fail_next();
  EXPECT_FALSE(shell.open_url("https://example.org/"));
  // Copied and switched back before the ASSERT below, which could leave the test while recording
  // is still on for the tests that follow.
  const auto calls = platform::open_sim::calls();
  platform::open_sim::record_only(false);
  // The call that was made to fail is recorded as well, hence three.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::vector<std::string>{"https://example.org/neuigkeiten/"});
  // The path with a space arrives as one argument, not split in two.
  EXPECT_EQ(calls[1], std::vector<std::string>{"/tmp/a b.txt"});
}

TEST(HeadlessShellTest, RestartEndsTheLoopAndStartsTheProgramAgain) {
  bool relaunched = false;
  HeadlessOptions options;
  // Sets a flag where the program would otherwise be started again.
  options.relaunch = [&] { relaunched = true; };
  HeadlessShell shell(options);
  LoopThread loop(shell, {}, [](RunEvent& e) {
    // Refuses exits without a code; restart() has to end the loop all the same.
    if (e.kind == RunEventKind::exit_requested && !e.exit_code) e.prevent_exit();
  });
  shell.restart();
  EXPECT_EQ(loop.finish().value(), 0);
  EXPECT_TRUE(relaunched);
}

}  // namespace
}  // namespace plappino::shell
