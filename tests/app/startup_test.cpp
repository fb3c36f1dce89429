// Start-up and set-up on the headless shell in a temporary HOME: the first
// start and later ones, the windows, menus and tray, launch at login, the
// shortcut, recovery with its notice, and the run's window and exit rules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/launch_at_login.h"
#include "app/setup.h"
#include "app/slots.h"
#include "app/startup.h"
#include "app/test_home.h"
#include "app/view_state.h"
#include "base/clock.h"
#include "base/runtime.h"
#include "maintenance/maker_sites.h"
#include "platform/accessibility.h"
#include "platform/tccutil.h"
#include "recordings/meta.h"
#include "recordings/test_recordings.h"
#include "server/api_client.h"
#include "shell/headless_shell.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/private_files.h"
#include "store/settings.h"
#include "store/test_unreadable.h"
#include "support/private_modes.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process's runtime and watchdog outlive a test, so shell and Core are
// never destroyed.
class RunningApp {
 public:
  // `before` runs on the caller's thread before the loop thread exists, so it can arrange the
  // shell ahead of set-up. The empty step at the end returns once set-up is through, so a test may
  // look at windows, tray and events straight after construction. Of `prepared`, the loop gets
  // `first_run` alone and Core gets the folder and the settings.
  explicit RunningApp(const Prepared& prepared, std::function<void(shell::HeadlessShell&)> before = {})
      : shell_(*new shell::HeadlessShell()),
        core_(*new Core(store::open_store(prepared.data_dir), server::build_api_client("http://127.0.0.1:9"),
                        prepared.settings)),
        runtime_(*new ManualRuntime(clock_)) {
    if (before) before(shell_);
    loop_ = std::thread([this, first_run = prepared.first_run] { ended_ = run_application(app(), first_run); });
    // Set-up runs before anything queued on the loop.
    EXPECT_TRUE(shell_.run_on_main_wait([] {}, 10s));
  }
  // Ends the loop for a test that did not call quit. After quit the thread is no longer joinable
  // and nothing is requested again. Without the join, destroying a thread that still runs would
  // end the whole process through std::terminate.
  ~RunningApp() {
    if (loop_.joinable()) {
      shell_.request_exit(0);
      loop_.join();
    }
  }

  AppHandle app() { return {&shell_, &core_, &runtime_}; }
  // Runs `step` on the main thread and waits for it.
  void on_main(const std::function<void()>& step) { ASSERT_TRUE(shell_.run_on_main_wait(step, 10s)); }
  // Joins before it reads `ended_`, so the loop thread has written the result by then. Pass a
  // code: a request without one leaves the loop running, and the join would not return.
  Result<int> quit(std::optional<int> code) {
    shell_.request_exit(code);
    loop_.join();
    return ended_;
  }

  shell::HeadlessShell& shell_;
  Core& core_;
  // Has to stand before `runtime_`, whose initialiser takes it, since members are built in the
  // order of their declaration.
  FakeClock& clock_ = *new FakeClock();
  ManualRuntime& runtime_;

 private:
  // Assigned in the constructor's body and not in its initialiser list, so that `ended_`, declared
  // after it, is initialised before the thread can write to it.
  std::thread loop_;
  Result<int> ended_ = 0;
};

class StartupTest : public ::testing::Test {
 protected:
  // The accessibility and tccutil simulations keep their state outside the fixture, so without the
  // resets the prompts and calls of one test would count in the next. The server addresses point
  // at this machine, and setenv's last argument lets them replace a value inherited from the
  // environment.
  void SetUp() override {
    ::setenv("VOXHAFEN_API", "http://127.0.0.1:9", 1);
    maintenance::set_fetch_sites({"http://127.0.0.1:9", "http://127.0.0.1:9"});
    platform::accessibility_sim::reset();
    platform::tccutil_sim::reset();
  }
  void TearDown() override { platform::accessibility_sim::reset(); }

  // A RunningApp is a local of the test body, so its loop thread has been joined before this
  // member is destroyed.
  TestHome home_;
};

// Goes through both halves of a start: prepare_application deals with the files and the
// permission, then run_application, inside RunningApp, sets up windows, tray and shortcut from
// what the first half returned.
TEST_F(StartupTest, AFirstStartWritesDefaultsAsksOnceAndShowsTheMainWindow) {
  const Prepared prepared = prepare_application();
  EXPECT_TRUE(prepared.first_run);
  EXPECT_EQ(store::load_settings(home_.data_dir()), store::Settings{});
  // Looks for the file itself, so that defaults made up while loading cannot pass for written
  // ones.
  EXPECT_TRUE(fs::exists(home_.data_dir() / "settings.json"));
  EXPECT_EQ(store::read_file(home_.data_dir() / "seen-version.txt"), "1.3.4");
  EXPECT_EQ(platform::accessibility_sim::prompts_shown(), 1);
  // The whole list is compared, so a second call or one with other arguments would fail as well.
  EXPECT_EQ(platform::tccutil_sim::calls(),
            (std::vector<std::vector<std::string>>{{"reset", "Accessibility", "one.lindenhaus.voxhafen.desktop"}}));

  RunningApp running(prepared);
  const auto main_window = running.shell_.headless_window("main")->state();
  EXPECT_TRUE(main_window.visible);
  EXPECT_FALSE(running.shell_.headless_window("overlay")->state().visible);
  EXPECT_EQ(running.shell_.activation_policy(), shell::ActivationPolicy::regular);
  EXPECT_TRUE(running.shell_.headless_tray("voxhafen"));
  // A start from the build folder is a trial run: launch at login stays off.
  EXPECT_FALSE(*running.shell_.autostart_enabled());
  EXPECT_FALSE(fs::exists(home_.data_dir() / kAutostartDefaultMarker));
  EXPECT_EQ(running.core_.tray.lock()->icon, TrayIcon::idle);
  EXPECT_EQ(running.shell_.registered_shortcuts().size(), 1u);
  EXPECT_FALSE(hotkey_problem().copy());
}

// Settings written beforehand are what makes this a later start. `first_run` is then false, and
// with it the version file, the permission prompt and the visible window of a first start all stay
// away.
TEST_F(StartupTest, ALaterStartWritesNothingAndKeepsTheWindowHidden) {
  store::Settings settings;
  settings.language = "en";
  ASSERT_TRUE(store::write_settings(home_.data_dir(), settings));
  const Prepared prepared = prepare_application();
  EXPECT_FALSE(prepared.first_run);
  EXPECT_EQ(prepared.settings.language, "en");
  EXPECT_FALSE(fs::exists(home_.data_dir() / "seen-version.txt"));
  EXPECT_EQ(platform::accessibility_sim::prompts_shown(), 0);

  RunningApp running(prepared);
  EXPECT_FALSE(running.shell_.headless_window("main")->state().visible);
}

TEST_F(StartupTest, ADataFolderOfAnEarlierVersionIsMadePrivateAtStart) {
  store::keep_new_files_private();  // as the program's entry does
  const fs::path data = home_.data_dir();
  const fs::path recording = data / "recordings" / "1-aaaaaaaa";
  fs::create_directories(recording);
  ASSERT_TRUE(store::write_settings(data, store::Settings{}));
  store::write_file(recording / "segments.txt", "0\n");
  // The files above were created private, so the open modes are put on by hand afterwards: 0755
  // lets others list and enter a folder, 0644 lets them read a file. The three folders cover each
  // level down to a single recording.
  for (const fs::path& folder : {data, data / "recordings", recording}) fs::permissions(folder, fs::perms(0755));
  fs::permissions(data / "settings.json", fs::perms(0644));
  fs::permissions(recording / "segments.txt", fs::perms(0644));

  (void)prepare_application();
  // Comparing with an empty list instead of testing for emptiness makes a failure print the
  // entries that are still open.
  EXPECT_EQ(test_support::entries_not_private(data), std::vector<std::string>{});
}

TEST_F(StartupTest, ADataFolderAtTheOldPlaceIsFoundWholeAtTheNewOneAfterOneStart) {
  const fs::path old_place = store::old_data_dir();
  const fs::path recording = old_place / "recordings/1700000000000-0a1b2c3d";
  fs::create_directories(recording);
  store::Settings settings;
  settings.language = "en";
  ASSERT_TRUE(store::write_settings(old_place, settings));
  store::write_file(old_place / "history.json", R"([{"at": 1700000000000, "text": "Hallo", "original": null}])");
  store::write_file(recording / "meta.json", R"({"id": "1700000000000-0a1b2c3d"})");
  // The length is given because the text holds zero bytes: four letters, four zeros and four
  // letters make 12. Without it the string would end after "RIFF".
  store::write_file(recording / "0001.wav", std::string("RIFF\0\0\0\0WAVE", 12));
  // Taken before the first start and keyed by the path relative to the folder, so that the same
  // names can be looked up under the new place.
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(old_place))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), old_place)] = store::read_file(entry.path());

  // The first pass moves the folder, the second finds it already moved. Both make the same checks,
  // so a second start may neither move again nor alter a byte of these files.
  for (int start = 1; start <= 2; ++start) {
    const Prepared prepared = prepare_application();
    EXPECT_EQ(prepared.data_dir, home_.path() / ".local/share/plappino") << start;
    EXPECT_FALSE(prepared.first_run) << start;
    EXPECT_EQ(prepared.settings.language, "en") << start;
    EXPECT_FALSE(fs::exists(old_place)) << start;
    for (const auto& [name, bytes] : files) EXPECT_EQ(store::read_file(prepared.data_dir / name), bytes) << name;
    ASSERT_EQ(store::load_history(prepared.data_dir).size(), 1u) << start;
  }
}

// A new place that is already occupied stops the move. The old folder then remains the data folder
// of this run, which is why later code has to take the path from `prepared.data_dir` and not work
// it out again.
TEST_F(StartupTest, ADataFolderThatCannotBeMovedStaysInUseAndTheReasonIsTold) {
  const fs::path old_place = store::old_data_dir();
  fs::create_directories(old_place);
  store::Settings settings;
  settings.language = "en";
  ASSERT_TRUE(store::write_settings(old_place, settings));
  // A folder at the new place that already holds a file of its own.
  store::write_file(store::xdg_data_dir() / "notiz.txt", "bleibt");

  ::testing::internal::CaptureStderr();
  // The reason goes to standard error, so the capture is kept around this one call.
  const Prepared prepared = prepare_application();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(prepared.data_dir, old_place);
  EXPECT_EQ(prepared.settings.language, "en");
  EXPECT_NE(said.find("bleibt in " + old_place.string()), std::string::npos) << said;
  EXPECT_EQ(store::read_file(store::xdg_data_dir() / "notiz.txt"), "bleibt");
}

// Tells two kinds of damage apart. Text that was read but makes no sense leaves
// `settings_stand_in` false, so a later save may replace it. A file that could not be read at all
// sets the flag. Neither counts as a first start.
TEST_F(StartupTest, AnUnreadableSettingsFileIsNoFirstStartAndStaysUntouched) {
  store::write_file(home_.data_dir() / "settings.json", "{kaputt");
  const Prepared prepared = prepare_application();
  EXPECT_FALSE(prepared.first_run);
  EXPECT_EQ(prepared.settings, store::Settings{});
  EXPECT_EQ(store::read_file(home_.data_dir() / "settings.json"), "{kaputt");
  // Resetting the permission belongs to a first start, so no call may be recorded here.
  EXPECT_EQ(platform::tccutil_sim::calls().size(), 0u);
  EXPECT_FALSE(prepared.settings_stand_in) << "a damaged file was read: its next save replaces it";
  // A folder that cannot be looked into is no first start either.
  EXPECT_FALSE(is_first_run(home_.data_dir() / "settings.json" / "nested"));

  // A file that cannot be read at all: the defaults stand in for it.
  fs::remove(home_.data_dir() / "settings.json");
  // Puts a folder under the file's name, which cannot be read as a file. The folder inside it
  // shows afterwards that it was neither removed nor replaced.
  fs::create_directories(home_.data_dir() / "settings.json" / "inside");
  const Prepared unreadable = prepare_application();
  EXPECT_FALSE(unreadable.first_run);
  EXPECT_TRUE(unreadable.settings_stand_in);
  EXPECT_EQ(unreadable.settings, store::Settings{});
  EXPECT_TRUE(fs::exists(home_.data_dir() / "settings.json" / "inside"));
}

// A read that fails (a failing disk, a network folder that dropped out)
// stops nothing: the program starts on the defaults, says why, and leaves
// the file as it is. A link to a missing file is no first start either.
TEST_F(StartupTest, ASettingsFileWhoseReadFailsStartsTheProgramAndSaysWhy) {
  const fs::path file = home_.data_dir() / "settings.json";
  // Neither the target nor its folder exists. A check that follows links would find no file and
  // take this for a first start, so the link itself has to count. The missing folder also shows
  // later that nothing was written through the link.
  fs::create_symlink(home_.data_dir() / "elsewhere" / "settings.json", file);
  const Prepared linked = prepare_application();
  EXPECT_FALSE(linked.first_run);
  EXPECT_TRUE(linked.settings_stand_in);
  EXPECT_FALSE(fs::exists(home_.data_dir() / "elsewhere"));
  EXPECT_EQ(platform::tccutil_sim::calls().size(), 0u);
  fs::remove(file);

  // Puts a link to /proc/self/mem in the file's place. It opens, but a read from its start fails
  // because nothing is mapped at that address, much like an error from a disk.
  store::make_read_fail(file);
  const Prepared prepared = prepare_application();
  EXPECT_FALSE(prepared.first_run);
  EXPECT_TRUE(prepared.settings_stand_in);
  EXPECT_EQ(prepared.settings, store::Settings{});

  RunningApp running(prepared);
  // RunningApp does not hand this flag on, so the test sets it. The lock lasts for this statement
  // alone and is free again when get_state runs on the main thread.
  running.core_.state.lock()->settings_stand_in = prepared.settings_stand_in;
  Json state;
  running.on_main([&] { state = get_state(running.app()); });
  EXPECT_EQ(state["settingsProblem"],
            "Deine Einstellungen lassen sich nicht lesen (Lesefehler). Bis sie wieder lesbar sind, gelten die "
            "Standardwerte, und Plappino speichert keine Änderungen.");
  EXPECT_EQ(fs::read_symlink(file), "/proc/self/mem");
  EXPECT_FALSE(fs::exists(home_.data_dir() / "settings.json.broken"));
  EXPECT_EQ(running.quit(0), 0);
}

TEST_F(StartupTest, AShortcutHeldElsewhereStillStartsAndOpensTheSettings) {
  ASSERT_TRUE(store::write_settings(home_.data_dir(), store::Settings{}));
  const Prepared prepared = prepare_application();
  // The shortcut has to be taken before set-up tries to register it, hence the hook; after
  // construction it would be too late.
  RunningApp running(prepared, [](shell::HeadlessShell& shell) {
    shell.hold_shortcut_elsewhere(*shell::parse_shortcut("Alt+Space"));
  });
  EXPECT_TRUE(running.shell_.headless_window("main")->state().visible);
  bool tab_sent = false;
  for (const auto& event : running.shell_.emitted()) {
    // The payload is JSON text, so a string carries its quotation marks.
    if (event.event == "tab" && event.payload == "\"einstellungen\"") tab_sent = true;
  }
  EXPECT_TRUE(tab_sent);
  const auto problem = hotkey_problem().copy();
  ASSERT_TRUE(problem);
  EXPECT_FALSE(problem->empty());
}

// An ordinary later start keeps the window hidden, so the window seen here is the marker's doing.
// An empty file is enough, because its presence counts and not its content.
TEST_F(StartupTest, AReopenMarkerShowsTheWindowOnceAndGoes) {
  ASSERT_TRUE(store::write_settings(home_.data_dir(), store::Settings{}));
  store::write_file(home_.data_dir() / kReopenWindowMarker, "");
  RunningApp running(prepare_application());
  EXPECT_TRUE(running.shell_.headless_window("main")->state().visible);
  EXPECT_FALSE(fs::exists(home_.data_dir() / kReopenWindowMarker));
}

TEST_F(StartupTest, ClosingHidesReopeningShowsAndOnlyAnExitWithACodeEnds) {
  ASSERT_TRUE(store::write_settings(home_.data_dir(), store::Settings{}));
  RunningApp running(prepare_application());
  running.on_main([] {});
  running.shell_.reopen();
  // Waits behind the event just sent: the empty step returns after the loop has dealt with it. The
  // same step follows the closing and the exit request below.
  running.on_main([] {});
  EXPECT_TRUE(running.shell_.headless_window("main")->state().visible);

  running.shell_.close_window("main");
  running.on_main([] {});
  const auto closed = running.shell_.headless_window("main")->state();
  EXPECT_FALSE(closed.visible);
  // Closing may only hide the window, since reopening needs it to be there still.
  EXPECT_FALSE(closed.destroyed);

  running.shell_.request_exit(std::nullopt);
  running.on_main([] {});
  EXPECT_TRUE(running.shell_.run_on_main_wait([] {}, 10s)) << "the loop still runs";

  const auto ended = running.quit(0);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 0);
}

TEST_F(StartupTest, InterruptedRecordingsAreQueuedAndAnnouncedOnceTwoSecondsLater) {
  ASSERT_TRUE(store::write_settings(home_.data_dir(), store::Settings{}));
  // Recordings still marked as being recorded at start are what an interrupted run leaves behind.
  for (const char* id : {"1-00000001", "2-00000002"})
    recordings::add_recording(home_.recordings(),
                              recordings::new_meta(id, recordings::RecordingKind::dictation,
                                                   recordings::RecordingState::recording));
  RunningApp running(prepare_application());
  EXPECT_EQ(recordings::read_meta(home_.recordings() / "1-00000001")->state, recordings::RecordingState::recording)
      << "recovered in the background, after set-up";
  // Background work waits in the ManualRuntime until a test runs it, which is what lets the state
  // before and after recovery be seen.
  running.runtime_.run_pending();
  EXPECT_EQ(recordings::read_meta(home_.recordings() / "1-00000001")->state, recordings::RecordingState::pending);

  // Counts over everything emitted so far and not just since the last call, so a repeated notice
  // would raise the number.
  const auto notices = [&running] {
    int count = 0;
    running.on_main([] {});
    for (const auto& event : running.shell_.emitted()) {
      if (event.event == "overlay" && event.payload.find("Eine unterbrochene Aufnahme wird nachgeholt") !=
                                          std::string::npos) {
        ++count;
      }
    }
    return count;
  };
  // At 1999 ms there is no notice, at 2000 ms there is one for both recordings together, and at
  // 7000 ms it is still one.
  running.runtime_.advance(1999ms);
  EXPECT_EQ(notices(), 0);
  running.runtime_.advance(1ms);
  EXPECT_EQ(notices(), 1);
  running.runtime_.advance(5000ms);
  EXPECT_EQ(notices(), 1);
}

}  // namespace
}  // namespace plappino::app
