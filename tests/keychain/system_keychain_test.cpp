// The keychain against a real keyring: a private session bus and a
// gnome-keyring daemon of the test's own, in a temporary home.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/subprocess.h"
#include "platform/install_marker.h"
#include "platform/keychain.h"
#include "store/install.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "support/eventually.h"

namespace plappino {
namespace {

namespace fs = std::filesystem;
using platform::keychain_sim::reset;

// A bus of its own without service activation, so nothing but our daemon
// can answer for the keyring.
std::string bus_config(const fs::path& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
         socket.string() + R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// The bus and the keyring daemon of one test program: libsecret keeps its
// connection to the first bus for the process, so they live as long as the
// suite and are killed at its end.
struct PrivateKeyring {
  store::TestFolder folder;
  std::optional<Child> bus;
  std::optional<Child> keyring;
  std::string skip_reason;
  std::string failure;
};

void start_private_keyring(PrivateKeyring& k) {
  const fs::path home = k.folder / "home";
  const fs::path runtime = k.folder / "run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path socket = k.folder / "bus";
  store::write_file(k.folder / "bus.conf", bus_config(socket));
  // An empty line: the login keyring is made with an empty password and unlocked.
  store::write_file(k.folder / "password", "\n");

  const std::string address = "unix:path=" + socket.string();
  const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + home.string(),
                                        "XDG_RUNTIME_DIR=" + runtime.string(),
                                        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  SpawnOptions bus_options;
  bus_options.argv = {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (k.folder / "bus.conf").string()};
  bus_options.env = env;
  auto bus = Child::start(bus_options);
  if (!bus) {
    k.skip_reason = "no dbus-daemon on this machine, the keyring cannot be tested: " + bus.error();
    return;
  }
  k.bus.emplace(std::move(*bus));
  if (!test_support::eventually([&] { return fs::exists(socket); }, std::chrono::seconds(10))) {
    k.failure = "the private bus did not come up";
    return;
  }

  SpawnOptions keyring_options;
  keyring_options.argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
  keyring_options.env = env;
  keyring_options.input_path = (k.folder / "password").string();
  auto keyring = Child::start(keyring_options);
  if (!keyring) {
    k.skip_reason = "no gnome-keyring-daemon on this machine, the keyring cannot be tested: " + keyring.error();
    return;
  }
  k.keyring.emplace(std::move(*keyring));

  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  if (!test_support::eventually([] { return platform::use_system_keychain(); }, std::chrono::seconds(10)))
    k.failure = "the keyring daemon did not answer on the private bus";
}

class SystemKeychain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = new PrivateKeyring;
    start_private_keyring(*keyring_);
  }
  static void TearDownTestSuite() {
    delete keyring_;  // kills the daemon, then the bus
    keyring_ = nullptr;
  }

  void SetUp() override {
    if (!keyring_->skip_reason.empty()) GTEST_SKIP() << keyring_->skip_reason;
    ASSERT_TRUE(keyring_->failure.empty()) << keyring_->failure;
    reset();
    ASSERT_TRUE(platform::use_system_keychain());
  }
  void TearDown() override { reset(); }

  static PrivateKeyring* keyring_;
  store::TestFolder folder_;
};

PrivateKeyring* SystemKeychain::keyring_ = nullptr;

TEST_F(SystemKeychain, ItemsLiveInTheKeyringNotInMemory) {
  ASSERT_TRUE(platform::keychain_set("calendar", "first"));
  ASSERT_TRUE(platform::keychain_set("calendar", "second"));
  ASSERT_TRUE(platform::keychain_set("inst-1", "Tok\xC3\xA9n"));
  EXPECT_EQ(platform::keychain_get("calendar"), "second");
  EXPECT_EQ(platform::keychain_get("inst-1"), "Tok\xC3\xA9n");
  EXPECT_EQ(platform::keychain_get("never-set"), std::nullopt);

  // Back to the items in memory, the keyring's are gone; found again once
  // the keyring is chosen, as at the next start.
  reset();
  EXPECT_FALSE(platform::system_keychain_in_use());
  EXPECT_EQ(platform::keychain_get("calendar"), std::nullopt);
  ASSERT_TRUE(platform::use_system_keychain());
  EXPECT_EQ(platform::keychain_get("calendar"), "second");

  platform::keychain_delete("calendar");
  platform::keychain_delete("calendar");
  platform::keychain_delete("never-set");
  EXPECT_EQ(platform::keychain_get("calendar"), std::nullopt);
  EXPECT_EQ(platform::keychain_get("inst-1"), "Tok\xC3\xA9n");
}

TEST_F(SystemKeychain, EmptyOrInvalidDataReadsAsNoItem) {
  struct Case {
    const char* account;
    std::string data;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"latin1", "K\xF6ln", std::nullopt},
      {"cut", "K\xC3", std::nullopt},
      {"utf8", "K\xC3\xB6ln", "K\xC3\xB6ln"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::keychain_set(c.account, c.data)) << c.account;
    EXPECT_EQ(platform::keychain_get(c.account), c.read) << c.account;
  }
}

// An install folder as `cmake --install` lays it out; gives its executable.
std::string installed_executable(const fs::path& prefix) {
  fs::create_directories(prefix / "bin");
  store::write_file(prefix / std::string(platform::kInstallMarker), "plappino\n");
  return (prefix / "bin/plappino").string();
}

TEST_F(SystemKeychain, InstalledProgramKeepsTheTokenInTheKeyring) {
  const std::string executable = installed_executable(folder_ / "opt/plappino");
  EXPECT_FALSE(platform::in_app_bundle()) << "the test itself runs from the build folder";

  // What start-up does, for a program that counts as installed.
  auto store = store::open_store(folder_ / "data");
  store.keychain = platform::in_app_bundle_at(executable);
  ASSERT_TRUE(store.keychain);
  const store::Install install{"inst-7", "bearer-secret", "https://api.example"};
  ASSERT_TRUE(store::store_install(store, install));

  const std::string file = store::read_file(store::store_file(store.files, "install"));
  EXPECT_EQ(file.find("bearer-secret"), std::string::npos) << file;
  EXPECT_EQ(platform::keychain_get("inst-7"), "bearer-secret");
  EXPECT_EQ(store::load_install(store), install);
}

TEST_F(SystemKeychain, WithoutKeyringTheTokenStaysInItsPrivateRecord) {
  const std::string executable = installed_executable(folder_ / "opt/plappino");
  reset();  // a start where no keyring answered
  auto store = store::open_store(folder_ / "data");
  store.keychain = platform::in_app_bundle_at(executable);
  EXPECT_FALSE(store.keychain) << "an installed program without keyring keeps its secrets in the records";
  const store::Install install{"inst-8", "bearer-secret", "https://api.example"};
  ASSERT_TRUE(store::store_install(store, install));

  const fs::path file = store::store_file(store.files, "install");
  EXPECT_NE(store::read_file(file).find("bearer-secret"), std::string::npos);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(platform::use_system_keychain());
  EXPECT_EQ(platform::keychain_get("inst-8"), std::nullopt);
}

}  // namespace
}  // namespace plappino
