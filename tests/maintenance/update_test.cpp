// Updates against a local update site made by the test: a key pair made
// here, packages made and signed here, an install folder in a temporary
// folder, the runtime and clock driven by hand.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/clock.h"
#include "base/runtime.h"
#include "base/subprocess.h"
#include "maintenance/install_folder.h"
#include "maintenance/minisign.h"
#include "maintenance/release.h"
#include "maintenance/package_archive.h"
#include "maintenance/update_service.h"
#include "store/test_folder.h"
#include "support/fake_bombs.h"
#include "support/fake_server.h"
#include "support/fake_updates.h"

namespace plappino::maintenance {
namespace {

struct FakeHost final : UpdateHost {
  bool recording = false;
  bool command_task = false;
  bool visible = false;
  bool focused = false;
  std::vector<std::pair<std::string, std::string>> notices;
  std::vector<std::string> labels;
  int changed = 0;
  std::vector<std::optional<std::filesystem::path>> restarts;
  std::vector<int> exits;

  bool recording_running() override { return recording; }
  bool command_task_running() override { return command_task; }
  void show_notice(std::string_view kind, const std::string& text) override { notices.emplace_back(kind, text); }
  void set_updates_label(const std::string& text) override { labels.push_back(text); }
  void emit_changed() override { ++changed; }
  bool main_window_visible() override { return visible; }
  bool main_window_focused() override { return focused; }
  // Only recorded, like restart below: the call returns and the test process lives on.
  void exit_with_code(int code) override { exits.push_back(code); }
  void restart(const std::optional<std::filesystem::path>& executable) override { restarts.push_back(executable); }
};

using Notice = std::pair<std::string, std::string>;

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the environment could turn the expected restart into an exit, as
    // LaunchAgentRunGetsExitCodeOne shows.
    unsetenv("XPC_SERVICE_NAME");
    std::filesystem::create_directories(install / "bin");
    // The marker file and bin/plappino together make this a folder the updater may replace.
    store::write_file(install / std::string(kInstallMarker), "plappino\n");
    store::write_file(install / "bin/plappino", "old");
  }

  // The executable path decides which folder an update replaces; the running version is 1.3.4
  // throughout. The address template becomes /download/linux.json. Downloads and the service's own
  // files share one folder, so a test can look there for leftovers of both.
  UpdateServiceConfig config(std::filesystem::path executable, std::size_t max_package_bytes = kMaxPackageBytes) {
    return UpdateServiceConfig{
        .updater = {.address_templates = {site.base() + "/download/{{target}}.json"},
                    .public_key = key.public_key_file(),
                    .target = {"1.3.4", "linux", "x86_64", "tar.br"},
                    .timeout = std::chrono::seconds(10),
                    .download_folder = data.path(),
                    .max_package_bytes = max_package_bytes},
        .executable = std::move(executable),
        .data_dir = data.path()};
  }
  void drive() {
    // A task may queue further ones, so passes repeat until one finds nothing to run. The clock
    // does not move here.
    while (runtime.run_pending() > 0) {
    }
  }
  std::string program() { return store::read_file(install / "bin/plappino"); }
  // Lists the parent of the install folder, where a staging folder or an old copy left behind by a
  // replacement would show up.
  std::vector<std::string> beside_install() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(install.parent_path()))
      names.push_back(e.path().filename());
    return names;
  }

  ScopedFakeClock clock;
  ManualRuntime runtime{*clock};
  test::FakeServer site;
  test::SigningKey key;
  test::UpdateSite updates{site, key};
  store::TestFolder root;
  store::TestFolder data;
  std::filesystem::path install = root / "plappino";
  FakeHost host;
  // Declared last, as it uses the runtime, site, key, folders and host above, and is therefore
  // destroyed before them. It is built before SetUp runs, so the install folder does not exist yet
  // at that moment.
  UpdateService service{runtime, host, config(install / "bin/plappino")};
};

TEST_F(UpdateTest, GoodPackageIsInstalledAndTheRestartAsked) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  host.visible = true;
  service.check_updates();
  drive();
  EXPECT_EQ(program(), "new");
  // Only the install folder itself is left; no second copy stays beside it.
  EXPECT_EQ(beside_install(), std::vector<std::string>{"plappino"});
  EXPECT_EQ(host.notices, (std::vector<Notice>{{"info", "Update wird geladen …"}}));
  EXPECT_EQ(host.labels, std::vector<std::string>{"Update installieren und neu starten"});
  EXPECT_EQ(host.changed, 1);
  EXPECT_EQ(host.restarts, (std::vector<std::optional<std::filesystem::path>>{install / "bin/plappino"}));
  // Written because the window was visible when the restart was asked for.
  EXPECT_EQ(store::read_file(data / "reopen-window"), "1");
  EXPECT_EQ(service.downloaded_version(), "1.4.0");
}

TEST_F(UpdateTest, RefusedPackagesInstallNothing) {
  const std::string good = test::make_install_package("new");
  const std::string file = test::UpdateSite::file_name_of("1.4.0");
  const std::string comment = test::UpdateSite::comment_for("1.4.0");
  // Signs the good package, lets the case change one part, and encodes the result again, so each
  // of these cases has a single fault in an otherwise valid signature file.
  auto spoiled = [&](auto change) {
    auto parts = key.sign_parts(good, comment);
    change(parts);
    return test::SigningKey::signature_file(parts);
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  // Gets a valid signature below, so the refusal has to come from unpacking. The marker and the
  // program are present, which leaves "../evil" as the only reason.
  const std::string escaping = test::make_package({{"plappino-install", "x"}, {"bin/plappino", "x"}, {"../evil", "x"}});
  struct Case {
    std::string label;
    std::function<void()> publish;
  };
  // The two cases with a foreign comment carry valid signatures: the trusted comment must also
  // name the offered version and file, or an older signed package could be passed off as a new
  // one.
  const std::vector<Case> cases = {
      {"flipped byte", [&] { updates.publish("1.4.0", flipped, key.sign(good, comment), file); }},
      {"wrong key id", [&] { updates.publish("1.4.0", good, spoiled([](auto& p) { p.key_id[0] ^= 1; }), file); }},
      {"bad global signature",
       [&] { updates.publish("1.4.0", good, spoiled([](auto& p) { p.global_signature[0] ^= 1; }), file); }},
      {"changed trusted comment",
       [&] { updates.publish("1.4.0", good, spoiled([](auto& p) { p.trusted_comment += " x"; }), file); }},
      {"legacy algorithm", [&] { updates.publish("1.4.0", good, spoiled([](auto& p) { p.algorithm = "Ed"; }), file); }},
      {"comment names an older version",
       [&] { updates.publish("1.4.0", good, key.sign(good, test::UpdateSite::comment_for("1.3.0")), file); }},
      {"comment names another file",
       [&] { updates.publish("1.4.0", good, key.sign(good, comment), "other.tar.br"); }},
      {"download not 2xx",
       [&] {
         // Publishing comes first, since it sets the package answer that the next line replaces.
         updates.publish_signed("1.4.0", good);
         site.answer("GET", "/packages/" + file, test::json_answer(404, "{}"));
       }},
      {"http package address",
       [&] { updates.publish("1.4.0", good, key.sign(good, comment), file, "http://example.org/" + file); }},
      {"package reaching outside", [&] { updates.publish_signed("1.4.0", escaping); }},
      {"package without executable",
       [&] { updates.publish_signed("1.4.0", test::make_package({{"plappino-install", "x"}})); }},
      {"release document broken", [&] { site.answer("GET", "/download/linux.json", test::json_answer(200, "{")); }},
  };
  for (const auto& c : cases) {
    FakeHost fresh_host;
    // A service of its own per case, so that neither a waiting version nor notices carry over from
    // the case before.
    UpdateService fresh{runtime, fresh_host, config(install / "bin/plappino")};
    c.publish();
    fresh.check_updates();
    drive();
    std::vector<Notice> want = {{"error", "Update-Suche hat nicht geklappt. Später nochmal."}};
    // The loading notice appears once a newer version is found, even if the package address is
    // then refused. Only a release document that cannot be read fails before that point.
    if (c.label != "release document broken") want.insert(want.begin(), {"info", "Update wird geladen …"});
    EXPECT_EQ(fresh_host.notices, want) << c.label;
    EXPECT_EQ(program(), "old") << c.label;
    EXPECT_EQ(beside_install(), std::vector<std::string>{"plappino"}) << c.label;
    EXPECT_TRUE(fresh_host.restarts.empty()) << c.label;
    EXPECT_EQ(fresh.downloaded_version(), std::nullopt) << c.label;
  }
}

TEST_F(UpdateTest, AnAnswerPastItsCapEndsTheCheck) {
  // 4 << 20 is 4194304 bytes, a small package cap, so the test need not move as much data as the
  // regular limit allows.
  constexpr std::size_t kCap = std::size_t{4} << 20;
  const std::string package_path = "/packages/" + test::UpdateSite::file_name_of("1.4.0");
  struct Case {
    std::string label;
    std::string path;
    test::FakeAnswer answer;
    std::size_t cap;
  };
  // The first case is held to the fixed cap for release documents, the other two to the package
  // cap set above. The 64 MiB of the last one are far beyond its 4 MiB.
  const std::vector<Case> cases = {
      {"release document expanding to 4 GiB", "/download/linux.json", test::gzip_bomb(4096), kMaxReleaseDocumentBytes},
      {"package without end", package_path, test::endless_answer(), kCap},
      {"package expanding past its cap", package_path, test::gzip_bomb(64), kCap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeHost fresh_host;
    UpdateService fresh{runtime, fresh_host, config(install / "bin/plappino", kCap)};
    updates.publish_signed("1.4.0", test::make_install_package("new"));
    // Replaces just one of the answers set by publish_signed; the other stays good, so the check
    // gets as far as the oversized one.
    site.answer("GET", c.path, c.answer);
    ::testing::internal::CaptureStderr();
    fresh.check_updates();
    drive();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The notice is the same for many failures; the log line with the exact cap proves that the
    // size ended this check.
    EXPECT_NE(log.find("answer larger than " + std::to_string(c.cap) + " bytes\n"), std::string::npos) << log;
    ASSERT_FALSE(fresh_host.notices.empty());
    EXPECT_EQ(fresh_host.notices.back(), Notice("error", "Update-Suche hat nicht geklappt. Später nochmal."));
    EXPECT_EQ(program(), "old");
    EXPECT_EQ(fresh.downloaded_version(), std::nullopt);
    // The partial download had no name and is gone with its file.
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
  }
}

// The versions are compared with the configured 1.3.4, not with the installed file, so the beta
// installed in the third round does not affect the fourth. Build data after "+" does not make a
// version newer.
TEST_F(UpdateTest, OlderOrEqualVersionIsCurrent) {
  for (const char* version : {"1.3.4", "1.2.9", "1.4.0-beta.1", "1.3.4+build.9"}) {
    FakeHost fresh_host;
    UpdateService fresh{runtime, fresh_host, config(install / "bin/plappino")};
    updates.publish_signed(version, test::make_install_package("new"));
    fresh.check_updates();
    drive();
    if (std::string_view(version) == "1.4.0-beta.1") {
      EXPECT_EQ(fresh.downloaded_version(), "1.4.0-beta.1");  // a pre-release of a newer version is newer
      continue;
    }
    EXPECT_EQ(fresh_host.notices, (std::vector<Notice>{{"info", "Plappino ist aktuell"}})) << version;
    EXPECT_EQ(fresh.downloaded_version(), std::nullopt) << version;
  }
}

TEST_F(UpdateTest, BackgroundCheckShowsNothing) {
  site.answer("GET", "/download/linux.json", test::json_answer(500, "{}"));
  // The argument false means a background check. A failed check and an up-to-date version, which
  // both give a notice when the user asks, stay silent here.
  service.run_update_check(false);
  drive();
  updates.publish_signed("1.3.4", test::make_install_package("new"));
  service.run_update_check(false);
  drive();
  EXPECT_TRUE(host.notices.empty());
}

TEST_F(UpdateTest, ManualCheckDuringARecordingWaitsSilently) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  host.recording = true;
  service.check_updates();
  drive();
  // A minute of recording passes without a notice or an install; the request is kept, not dropped.
  runtime.advance(std::chrono::seconds(60));
  EXPECT_TRUE(host.notices.empty());
  EXPECT_EQ(program(), "old");
  host.recording = false;
  // Once the recording is over, the waiting check runs within 30 seconds without a second call.
  runtime.advance(std::chrono::seconds(30));
  drive();
  EXPECT_EQ(host.notices, (std::vector<Notice>{{"info", "Update wird geladen …"}}));
  EXPECT_EQ(host.restarts.size(), 1u);
}

TEST_F(UpdateTest, ASecondCheckWhileOneRunsEndsWithoutASign) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  service.run_update_check(false);
  service.run_update_check(true);  // nothing ran yet: the first one is under way
  drive();
  EXPECT_TRUE(host.notices.empty());
  // A single request for the release document shows that the second call did not start a check of
  // its own.
  EXPECT_EQ(site.count("GET", "/download/linux.json"), 1u);
}

TEST_F(UpdateTest, TheVersionThatWaitsIsNotDownloadedAgain) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  service.run_update_check(false);
  drive();
  const auto file = "/packages/" + test::UpdateSite::file_name_of("1.4.0");
  ASSERT_EQ(site.count("GET", file), 1u);
  service.run_update_check(false);
  drive();
  // The release document is read again to look for something still newer, but the package is not,
  // and the host is not told of a change twice.
  EXPECT_EQ(site.count("GET", "/download/linux.json"), 2u);
  EXPECT_EQ(site.count("GET", file), 1u);
  EXPECT_EQ(host.changed, 1);
}

TEST_F(UpdateTest, FromABuildFolderNothingIsInstalled) {
  store::TestFolder build;
  // No marker and no bin folder: the executable lies directly in the folder, as after a build.
  store::write_file(build / "plappino", "built");
  FakeHost build_host;
  UpdateService from_build{runtime, build_host, config(build / "plappino")};
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  from_build.check_updates();
  drive();
  EXPECT_EQ(from_build.downloaded_version(), "1.4.0");
  // Download and verification succeeded, so the text is the one for a failed install, not the one
  // for a failed search.
  EXPECT_EQ(build_host.notices.back(), (Notice{"error", "Update hat nicht geklappt. Später nochmal."}));
  EXPECT_TRUE(build_host.restarts.empty());
  EXPECT_EQ(store::read_file(build / "plappino"), "built");
  EXPECT_EQ(program(), "old");
}

TEST_F(UpdateTest, QuietInstallAfterThreeIdleCycles) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  service.start_update_loop();
  // The loop makes its first check within 8 seconds of the start.
  runtime.advance(std::chrono::seconds(8));
  drive();
  EXPECT_EQ(program(), "new");  // put in place by the check
  EXPECT_TRUE(host.notices.empty());
  // Idle cycles are 60 seconds long: 120 seconds give two, and the restart comes only with the
  // third.
  runtime.advance(std::chrono::seconds(120));
  drive();
  EXPECT_EQ(service.quiet_cycles(), 2u);
  EXPECT_TRUE(host.restarts.empty());
  runtime.advance(std::chrono::seconds(60));
  drive();
  EXPECT_EQ(host.restarts.size(), 1u);
}

TEST_F(UpdateTest, WindowInUseOrRecordingResetsTheCount) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  host.visible = host.focused = true;
  service.start_update_loop();
  // Ten minutes would be enough for three cycles several times over, but a focused window keeps
  // the count at zero.
  runtime.advance(std::chrono::seconds(8 + 600));
  drive();
  EXPECT_EQ(service.quiet_cycles(), 0u);
  // The window is still visible; without the focus it no longer counts as in use.
  host.focused = false;
  runtime.advance(std::chrono::seconds(120));
  EXPECT_EQ(service.quiet_cycles(), 2u);
  host.recording = true;
  // This would have been the third cycle. The recording sets the count back from two to zero, so
  // idle time has to start over.
  runtime.advance(std::chrono::seconds(60));
  EXPECT_EQ(service.quiet_cycles(), 0u);
  EXPECT_TRUE(host.restarts.empty());
}

TEST_F(UpdateTest, QuietInstallWaitsForARunningCommandTask) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  host.command_task = true;
  service.start_update_loop();
  // 8 seconds to the check and three cycles of 60 seconds: the quiet install is due, and only the
  // command task holds it back.
  runtime.advance(std::chrono::seconds(8 + 180));
  drive();
  EXPECT_TRUE(host.restarts.empty());
  host.command_task = false;
  // The install follows within 5 seconds of the task's end; no new idle cycles are needed.
  runtime.advance(std::chrono::seconds(5));
  drive();
  EXPECT_EQ(host.restarts.size(), 1u);
}

TEST_F(UpdateTest, ManualInstallWaitsForTheRecordingToEnd) {
  updates.publish_signed("1.4.0", test::make_install_package("new"));
  // The version is already downloaded after this, so check_updates below goes on to the install,
  // and it is the install that waits for the recording.
  service.run_update_check(false);
  drive();
  host.recording = true;
  service.check_updates();
  runtime.advance(std::chrono::seconds(60));
  drive();
  EXPECT_TRUE(host.restarts.empty());
  host.recording = false;
  runtime.advance(std::chrono::seconds(5));
  drive();
  EXPECT_EQ(host.restarts.size(), 1u);
}

TEST_F(UpdateTest, LaunchAgentRunGetsExitCodeOne) {
  struct Case {
    const char* value;
    bool exits;
  };
  // The value has to match exactly: another case or an added character leads to the normal
  // restart.
  for (auto [value, exits] : {Case{"Voxhafen", true}, Case{"voxhafen", false}, Case{"Voxhafen2", false}}) {
    setenv("XPC_SERVICE_NAME", value, 1);
    FakeHost fresh_host;
    UpdateService fresh{runtime, fresh_host, config(install / "bin/plappino")};
    updates.publish_signed("9.0.0", test::make_install_package(value));
    fresh.check_updates();
    drive();
    // On a match the host is asked to exit with code 1 and not to restart; otherwise it is the
    // other way round.
    EXPECT_EQ(fresh_host.exits, exits ? std::vector<int>{1} : std::vector<int>{}) << value;
    EXPECT_EQ(fresh_host.restarts.size(), exits ? 0u : 1u) << value;
  }
  // The environment belongs to the whole process, so the value would otherwise reach the tests
  // that follow.
  unsetenv("XPC_SERVICE_NAME");
}

TEST(UpdateDue, Rule) {
  // Nothing recorded yet means due. The first two arguments are milliseconds and the third
  // seconds: 3600 s are 3'600'000 ms, so 3'599'999 is one short and the exact interval is due.
  EXPECT_TRUE(update_due(std::nullopt, 0, 3600));
  EXPECT_TRUE(update_due(10'000, 9'999, 3600));  // the clock went back
  EXPECT_FALSE(update_due(0, 3'599'999, 3600));
  EXPECT_TRUE(update_due(0, 3'600'000, 3600));
}

TEST(PackageArchive, RefusesNamesReachingOutside) {
  // An absolute path, then ".." at the start, in the middle, at the end and alone. "a/.." would
  // end up in the target folder itself and is refused all the same.
  for (const char* name : {"/etc/x", "../x", "bin/../../x", "a/..", ".."}) {
    store::TestFolder into;
    auto tar = decompress_brotli(test::make_package({{name, "x"}}));
    ASSERT_TRUE(tar);
    EXPECT_FALSE(unpack_tar(*tar, into.path())) << name;
    EXPECT_TRUE(std::filesystem::is_empty(into.path())) << name;
  }
  store::TestFolder into;
  // Folder entries with a leading "./" are allowed, as tar writes them when it packs ".".
  auto tar = decompress_brotli(test::make_package({{"./", ""}, {"./bin/", ""}, {"bin/plappino", "p"}}));
  ASSERT_TRUE(tar && unpack_tar(*tar, into.path()));
  EXPECT_EQ(store::read_file(into / "bin/plappino"), "p");
  // The program must come out executable, or the restart after an update could not run it.
  EXPECT_EQ(std::filesystem::status(into / "bin/plappino").permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
}

TEST(PackageArchive, ReadsWhatTheSystemTarWrites) {
  store::TestFolder from;
  std::filesystem::create_directories(from / "bin");
  store::write_file(from / std::string(kInstallMarker), "plappino\n");
  // 3000 bytes fill five tar blocks of 512 and 440 bytes of a sixth, so the reader has to go over
  // several blocks and leave out the padding.
  store::write_file(from / "bin/plappino", std::string(3000, 'p'));
  std::filesystem::permissions(from / "bin/plappino", std::filesystem::perms::owner_all);
  // Packing "." gives names with a leading "./", and the format is fixed so that the result does
  // not depend on the default of the installed tar.
  auto tar = run_process(SpawnOptions{.argv = {"tar", "--format=ustar", "-C", from.path().string(), "-cf", "-", "."},
                                      .env = std::nullopt,
                                      .working_dir = std::nullopt,
                                      .out = Output::capture,
                                      .err = Output::discard});
  ASSERT_TRUE(tar && tar->status.success());
  store::TestFolder into;
  ASSERT_TRUE(unpack_tar(tar->out, into.path()));
  EXPECT_EQ(store::read_file(into / "bin/plappino"), std::string(3000, 'p'));
  EXPECT_EQ(store::read_file(into / std::string(kInstallMarker)), "plappino\n");
}

// The package maker script with the real minisign and brotli tools, where
// the machine has them: what they write is what the program accepts.
TEST(PackageMaker, SignedPackageOfTheScriptVerifies) {
  const char* source = std::getenv("PLAPPINO_SOURCE_DIR");
  if (!source || !std::filesystem::exists("/usr/bin/minisign") || !std::filesystem::exists("/usr/bin/brotli"))
    GTEST_SKIP() << "needs minisign and brotli";
  store::TestFolder work;
  // Starts a tool in the work folder and returns its output. A failure is recorded but does not
  // end the test, and yields an empty string if the tool could not be started.
  auto run = [&](std::vector<std::string> argv) {
    SpawnOptions options;
    options.argv = std::move(argv);
    options.working_dir = work.path().string();
    options.out = options.err = Output::capture;
    auto done = run_process(options);
    EXPECT_TRUE(done && done->status.success()) << (done ? done->err : done.error());
    return done ? done->out : std::string();
  };
  // -G makes a key pair and -W leaves it without a password, so no tool waits for input.
  run({"minisign", "-G", "-W", "-p", "key.pub", "-s", "key.sec"});
  std::filesystem::create_directories(work / "folder/bin");
  store::write_file(work / "folder" / std::string(kInstallMarker), "plappino\n");
  store::write_file(work / "folder/bin/plappino", "new");
  store::write_file(work / "folder/bin/plappino-desktop.so", "module");
  std::filesystem::permissions(work / "folder/bin/plappino", std::filesystem::perms::owner_all);
  const std::string document =
      run({std::string(source) + "/tools/make-update-package", "folder", "1.4.0", "key.sec"});
  const std::string file = "plappino-1.4.0-linux-x86_64.tar.br";
  // Only the first line of the output is the release document.
  auto release = read_release(document.substr(0, document.find('\n')));
  ASSERT_TRUE(release) << document;
  // The key file is encoded as base64 as a whole before it is read.
  auto key = read_minisign_key(encode_base64(store::read_file(work / "key.pub")));
  ASSERT_TRUE(key) << key.error();
  const std::string package = store::read_file(work / file);
  // On success this gives back the trusted comment, which is then checked for the file name and
  // version.
  auto comment = verify_minisign(*key, release->signature, package);
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_TRUE(comment_names(*comment, file, "1.4.0")) << *comment;
  store::TestFolder root;
  // The target has the marker and an empty bin folder; there is no older program in it.
  std::filesystem::create_directories(root / "plappino/bin");
  store::write_file(root / "plappino" / std::string(kInstallMarker), "plappino\n");
  auto installed = replace_install_folder(root / "plappino", package);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(store::read_file(*installed), "new");
}

TEST(InstallFolder, OnlyAFolderThePackageLaysOutIsReplaced) {
  store::TestFolder root;
  const auto folder = root / "usr";
  std::filesystem::create_directories(folder / "bin");
  store::write_file(folder / std::string(kInstallMarker), "x");
  store::write_file(folder / "bin/plappino", "old");
  // A folder that is not part of the package's layout. Replacing the whole folder would delete it.
  std::filesystem::create_directories(folder / "lib");
  // Finding and replacing are separate checks: the marker and bin/plappino are enough to be found,
  // but the additional lib folder makes the replacement refuse.
  EXPECT_EQ(find_install_folder(folder / "bin/plappino"), folder);
  EXPECT_EQ(find_install_folder(root / "elsewhere/plappino"), std::nullopt);
  EXPECT_FALSE(replace_install_folder(folder, test::make_install_package("new")));
  EXPECT_EQ(store::read_file(folder / "bin/plappino"), "old");
  EXPECT_TRUE(std::filesystem::exists(folder / "lib"));
}

}  // namespace
}  // namespace plappino::maintenance
