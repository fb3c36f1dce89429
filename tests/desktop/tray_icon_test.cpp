// The tray icon as a panel sees it: a symbolic icon the panel recolours,
// found in the item's own icon theme, and the notice of a missing panel
// following the panel as it comes and goes.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "base/subprocess.h"
#include "store/test_folder.h"
#include "support/desktop_home.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/x_session.h"
#include "tray_host.h"

namespace plappino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;

constexpr auto kProgramStart = 120s;

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = test::XSession::missing_tools(); !missing.empty())
      GTEST_SKIP() << "Kein X11-Desktop für den Test";
    x_.emplace();
    ASSERT_TRUE(x_->ok()) << x_->failure();
    test::prepare_desktop_home(home_.path());
  }

  void TearDown() override {
    if (!program_) return;
    program_->kill(15);
    if (!program_->wait_for(10s)) program_->kill();
    if (HasFailure()) std::cerr << "Ausgabe des Programms:\n" << program_->out() << program_->err() << "\n";
  }

  void start_program() {
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE};
    options.env = test::desktop_program_env(home_.path(), server_.base(), *x_);
    options.out = Output::capture;
    options.err = Output::capture;
    auto child = Child::start(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    program_ = std::move(*child);
  }

  // Waits until the program has said this on standard error `times` times.
  bool program_says(const std::string& text, std::size_t times, std::chrono::seconds limit) {
    const auto said = [&] {
      const std::string err = program_->err();
      std::size_t n = 0;
      for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
      return n;
    };
    return eventually(
        [&] {
          if (said() >= times) return true;
          (void)program_->wait_for(100ms);
          return false;
        },
        limit);
  }

  std::optional<test::XSession> x_;
  store::TestFolder home_;
  test::FakeServer server_;
  test::FakeTranscription fake_{server_};
  std::optional<Child> program_;
};

// The file the panel finds for the item's icon: its name in the item's own
// icon theme folder, an SVG.
std::optional<fs::path> symbolic_icon_file(test::TrayHost& host, const test::TrayItem& item) {
  const auto name = host.icon_name(item);
  const auto theme = host.icon_theme_path(item);
  if (!name || !theme || theme->empty()) return std::nullopt;
  const fs::path file = fs::path(*theme) / (*name + ".svg");
  if (!fs::is_regular_file(file)) return std::nullopt;
  return file;
}

// On a dark panel a picture drawn as it is stays black on black: the panel
// gets a symbolic icon instead, for every state the icon shows, and draws it
// in its own foreground colour.
TEST_F(TrayIconTest, EachStateOfTheIconIsASymbolicIconInTheItemsOwnTheme) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program();
  const auto item = host.wait_for_item(kProgramStart);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";

  const auto check_state = [&](const std::string& state) -> std::string {
    const std::string name = host.icon_name(*item).value_or("");
    EXPECT_TRUE(name.ends_with("-symbolic")) << state << ": " << name;
    const auto file = symbolic_icon_file(host, *item);
    EXPECT_TRUE(file.has_value()) << state << ": " << name << " liegt nicht unter "
                                  << host.icon_theme_path(*item).value_or("(kein Pfad)");
    if (!file) return name;
    GError* error = nullptr;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file->c_str(), nullptr, nullptr);
    gchar* format_name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
    EXPECT_STREQ(format_name, "svg") << state << ": kein SVG";
    g_free(format_name);
    GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_size(file->c_str(), 32, 32, &error);
    EXPECT_NE(drawn, nullptr) << state << ": " << (error ? error->message : "");
    if (drawn) g_object_unref(drawn);
    if (error) g_error_free(error);
    return name;
  };
  const auto icon_becomes_other_than = [&](const std::string& before) {
    return eventually([&] {
      if (host.icon_name(*item).value_or(before) != before) return true;
      std::this_thread::sleep_for(100ms);
      return false;
    });
  };

  const std::string idle = check_state("bereit");
  ASSERT_TRUE(host.click(*item, "Meeting aufnehmen"));
  ASSERT_TRUE(icon_becomes_other_than(idle)) << "das Symbol zeigt die Aufnahme nicht";
  const std::string recording = check_state("Aufnahme");
  ASSERT_TRUE(host.click(*item, "Meeting beenden"));
  ASSERT_TRUE(icon_becomes_other_than(recording)) << "das Symbol kehrt nicht zurück";
  EXPECT_EQ(host.icon_name(*item), idle);
}

// At a login the panel may come after the program: the notice that no
// panel shows the icon is taken back when one comes, the icon shows there,
// and the notice comes back when the panel goes for good.
TEST_F(TrayIconTest, TheNoticeOfAMissingPanelFollowsThePanel) {
  start_program();
  ASSERT_TRUE(program_says("Kein Plappino-Symbol in der Leiste", 1, kProgramStart)) << program_->err();

  auto host = std::make_optional<test::TrayHost>(x_->bus_address());
  ASSERT_TRUE(host->ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  const auto item = host->wait_for_item(60s);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet sein Symbol beim späteren Dienst nicht an";
  EXPECT_EQ(host->id(*item), "plappino");
  EXPECT_TRUE(program_says("Das Plappino-Symbol ist jetzt in der Leiste.", 1, 60s)) << program_->err();

  host.reset();
  EXPECT_TRUE(program_says("Kein Plappino-Symbol in der Leiste", 2, 60s)) << program_->err();
}

}  // namespace
}  // namespace plappino
