// The tray icon as a panel sees it: named by the desktop's own icon theme,
// or where the theme lacks the name a symbolic icon found in the item's own
// icon theme, which the panel recolours; pixels that read on any panel; its
// files only in a folder of the person's own; and the notice of a missing
// panel following the panel as it comes and goes.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/subprocess.h"
#include "store/test_folder.h"
#include "support/desktop_home.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/x11_tray_panel.h"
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

  // `changed`: variables set ("NAME=value") or taken away ("NAME").
  void start_program(const std::vector<std::string>& changed = {}) {
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE};
    options.env = test::desktop_program_env(home_.path(), server_.base(), *x_);
    for (const auto& change : changed) {
      const std::string name = change.substr(0, change.find('='));
      std::erase_if(*options.env, [&](const std::string& v) { return v.starts_with(name + "="); });
      if (change.find('=') != std::string::npos) options.env->push_back(change);
    }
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

  fs::path data() const { return test::desktop_data(home_.path()); }

  std::optional<test::XSession> x_;
  store::TestFolder home_;
  test::FakeServer server_;
  test::FakeTranscription fake_{server_};
  std::optional<Child> program_;
};

// A desktop whose icon themes have none of the names: the program's own
// symbolic icons are the fallback.
std::vector<std::string> without_icon_themes(const fs::path& home) {
  fs::create_directories(home / "no-themes");
  // Settings schemas lie beside the themes; only the themes are taken away.
  return {"XDG_DATA_DIRS=" + (home / "no-themes").string(), "GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas"};
}

bool adwaita_has(const std::string& name) {
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_set_custom_theme(theme, "Adwaita");
  const bool has = gtk_icon_theme_has_icon(theme, name.c_str());
  g_object_unref(theme);
  return has;
}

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

void expect_symbolic_svg(test::TrayHost& host, const test::TrayItem& item, const std::string& state) {
  const std::string name = host.icon_name(item).value_or("");
  EXPECT_TRUE(name.ends_with("-symbolic")) << state << ": " << name;
  const auto file = symbolic_icon_file(host, item);
  EXPECT_TRUE(file.has_value()) << state << ": " << name << " liegt nicht unter "
                                << host.icon_theme_path(item).value_or("(kein Pfad)");
  if (!file) return;
  GError* error = nullptr;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file->c_str(), nullptr, nullptr);
  gchar* format_name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
  EXPECT_STREQ(format_name, "svg") << state << ": kein SVG";
  g_free(format_name);
  GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_size(file->c_str(), 32, 32, &error);
  EXPECT_NE(drawn, nullptr) << state << ": " << (error ? error->message : "");
  if (drawn) g_object_unref(drawn);
  if (error) g_error_free(error);
}

// A host that takes pixels alone draws them as they are: the shape must
// have light and dark parts, so that it reads on a dark panel and on a
// light one.
void expect_pixels_read_on_any_panel(test::TrayHost& host, const test::TrayItem& item, const std::string& state) {
  const auto pictures = host.pixmaps(item);
  ASSERT_TRUE(pictures.has_value() && !pictures->empty()) << state << ": keine Pixel";
  for (const auto& picture : *pictures) {
    ASSERT_GT(picture.width, 0) << state;
    ASSERT_EQ(picture.argb.size(), static_cast<std::size_t>(picture.width) * picture.height * 4) << state;
    std::size_t light = 0;
    std::size_t dark = 0;
    for (std::size_t at = 0; at < picture.argb.size(); at += 4) {
      if (picture.argb[at] < 128) continue;
      const int brightness = (picture.argb[at + 1] * 3 + picture.argb[at + 2] * 6 + picture.argb[at + 3]) / 10;
      light += brightness >= 200;
      dark += brightness <= 60;
    }
    EXPECT_GT(light, 20u) << state << ": nichts Helles, unsichtbar auf einer dunklen Leiste";
    EXPECT_GT(dark, 20u) << state << ": nichts Dunkles, unsichtbar auf einer hellen Leiste";
  }
}

// Runs `check` for the icon at rest and while a meeting records, switched
// from the item's menu as a panel does.
void for_each_state(test::TrayHost& host, const test::TrayItem& item,
                    const std::function<void(const std::string& state)>& check) {
  const auto icon_becomes_other_than = [&](const std::string& before) {
    return eventually([&] {
      if (host.icon_name(item).value_or(before) != before) return true;
      std::this_thread::sleep_for(100ms);
      return false;
    });
  };
  const std::string idle = host.icon_name(item).value_or("");
  check("bereit");
  ASSERT_TRUE(host.click(item, "Meeting aufnehmen"));
  ASSERT_TRUE(icon_becomes_other_than(idle)) << "das Symbol zeigt die Aufnahme nicht";
  const std::string recording = host.icon_name(item).value_or("");
  check("Aufnahme");
  ASSERT_TRUE(host.click(item, "Meeting beenden"));
  ASSERT_TRUE(icon_becomes_other_than(recording)) << "das Symbol kehrt nicht zurück";
  EXPECT_EQ(host.icon_name(item), idle);
}

// Each panel draws the desktop theme's own icons in its own colours, light
// on a dark panel: every state is named as the installed theme knows it. A
// host that takes pixels gets a picture that reads on any panel, one that
// reads all properties at once the same, and hears that the item is a menu.
TEST_F(TrayIconTest, EachStateIsANameOfTheDesktopsIconThemeAndPixelsThatReadOnAnyPanel) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program();
  const auto item = host.wait_for_item(kProgramStart);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";

  std::set<std::string> names;
  for_each_state(host, *item, [&](const std::string& state) {
    const std::string name = host.icon_name(*item).value_or("");
    names.insert(name);
    EXPECT_TRUE(adwaita_has(name)) << state << ": " << name << " kennt das Symbolthema nicht";
    expect_pixels_read_on_any_panel(host, *item, state);
    const auto all = host.all_properties(*item);
    ASSERT_TRUE(all.has_value()) << state;
    EXPECT_EQ(all->icon_name, name) << state;
    EXPECT_EQ(all->item_is_menu, true) << state;
    EXPECT_GE(all->pixmaps, 1u) << state;
  });
  EXPECT_EQ(names.size(), 2u) << "beide Zustände haben dasselbe Symbol";
}

// swaybar has no menus: a click there is an activation, which shows the
// main window.
TEST_F(TrayIconTest, AClickOfAHostWithoutMenusShowsTheMainWindow) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program();
  const auto item = host.wait_for_item(kProgramStart);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";
  ASSERT_FALSE(x_->window_shows("Plappino", 2s)) << "das Hauptfenster ist schon offen";
  ASSERT_TRUE(host.activate(*item)) << "das Symbol nimmt den Klick nicht an";
  EXPECT_TRUE(x_->window_shows("Plappino", 60s)) << "das Hauptfenster erscheint nicht";
}

// Where no icon theme has the names, each state is a symbolic icon of the
// program's own, in the item's own icon theme, which the panel recolours.
TEST_F(TrayIconTest, WithoutTheNamesInAnyThemeEachStateIsASymbolicIconInTheItemsOwnTheme) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program(without_icon_themes(home_.path()));
  const auto item = host.wait_for_item(kProgramStart);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";
  for_each_state(host, *item, [&](const std::string& state) {
    expect_symbolic_svg(host, *item, state);
    expect_pixels_read_on_any_panel(host, *item, state);
  });
}

// Without a runtime folder of the session the icon files went to a name in
// the temporary folder that any user can take first. Now they lie in the
// program's data folder, in folders only the person may enter, and what
// another user made at the old name is neither used nor rewritten.
TEST_F(TrayIconTest, WithoutARuntimeFolderTheIconFilesLieInTheDataFolderAndAPlantedFolderIsNotUsed) {
  const fs::path shared = home_.path() / "tmp";
  const fs::path planted = shared / ("plappino-" + std::to_string(::getuid()));
  fs::create_directories(planted / "icons");
  fs::permissions(planted, fs::perms(0777));
  const std::string theirs = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"/>)";
  std::ofstream(planted / "icons" / "plappino-symbolic.svg") << theirs;

  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  auto changed = without_icon_themes(home_.path());
  changed.insert(changed.end(), {"XDG_RUNTIME_DIR", "TMPDIR=" + shared.string()});
  start_program(changed);
  const auto item = host.wait_for_item(kProgramStart);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";

  EXPECT_EQ(host.icon_theme_path(*item), (data() / "tray" / "icons").string());
  expect_symbolic_svg(host, *item, "bereit");
  EXPECT_EQ(store::mode_of(data() / "tray"), 0700u);
  EXPECT_EQ(store::mode_of(data() / "tray" / "icons"), 0700u);
  EXPECT_EQ(store::read_file(planted / "icons" / "plappino-symbolic.svg"), theirs);
  EXPECT_EQ(std::distance(fs::directory_iterator(planted / "icons"), fs::directory_iterator()), 1);
}

// The icon's window in an X11 system tray as xdotool names it (its name
// follows the tooltip); empty while it does not show.
std::string docked_icon_window(const test::XSession& x) {
  const std::string ids = x.run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino$"}).value_or("");
  return ids.substr(0, ids.find('\n'));
}

// The icon as the tray shows it: its window's pixels on the screen once
// nothing draws any more; none while it does not show.
std::optional<std::vector<std::uint32_t>> docked_icon(const test::XSession& x, const std::string& window) {
  const std::string geometry = x.run({"xdotool", "getwindowgeometry", "--shell", window}).value_or("");
  const auto number = [&](const std::string& key) -> std::optional<int> {
    const auto at = geometry.find("\n" + key + "=");
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(geometry.c_str() + at + key.size() + 2);
  };
  const auto left = number("X");
  const auto top = number("Y");
  const auto width = number("WIDTH");
  const auto height = number("HEIGHT");
  const auto screen = x.still_screen_ppm(10s);
  if (!left || !top || !width || !height || !screen) return std::nullopt;
  return test::pixels_within(*screen, {*left, *top}, *width, *height);
}

// At scale 2 the toolkit cleared only part of the icon's window in an X11
// system tray before drawing another picture: after a recording the icon
// at rest kept pieces of the recording's ring. It shows as it did before.
TEST_F(TrayIconTest, AtScaleTwoTheIconInAnX11SystemTrayIsAsBeforeAfterARecording) {
  auto panel = test::start_x11_tray_panel(*x_);
  ASSERT_TRUE(panel.has_value()) << panel.error();
  if (!*panel) GTEST_SKIP() << "Keine X11-Symbolleiste für den Test";
  fake_.set_dictation({.text = "Kurz diktiert."});
  start_program({"GDK_SCALE=2"});
  ASSERT_TRUE(x_->window_shows("Plappino", kProgramStart)) << "das Symbol erscheint nicht in der Leiste";
  const std::string icon = docked_icon_window(*x_);
  std::optional<std::vector<std::uint32_t>> at_rest;
  ASSERT_TRUE(eventually([&] {
    at_rest = docked_icon(*x_, icon);
    return at_rest && std::set<std::uint32_t>(at_rest->begin(), at_rest->end()).size() > 2;
  })) << "die Leiste zeigt das Symbol nicht";

  // The shortcut is taken once the icon shows: both come with the set-up.
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  ASSERT_TRUE(x_->window_shows("Plappino Aufnahme", 60s)) << "die Aufnahme beginnt nicht";
  ASSERT_TRUE(eventually([&] {
    const auto now = docked_icon(*x_, icon);
    return now && *now != *at_rest;
  })) << "das Symbol zeigt die Aufnahme nicht";
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  std::optional<std::vector<std::uint32_t>> after;
  EXPECT_TRUE(eventually([&] { return (after = docked_icon(*x_, icon)) == at_rest; }))
      << "vom Bild der Aufnahme bleibt etwas stehen: "
      << (after && after->size() == at_rest->size()
              ? std::to_string(std::inner_product(after->begin(), after->end(), at_rest->begin(), 0, std::plus<>(),
                                                  std::not_equal_to<>())) +
                    " von " + std::to_string(at_rest->size()) + " Pixeln anders"
              : "das Symbol hat eine andere Größe");
}

// A runtime folder that another user owns (a run as the superuser that kept
// the person's variables) or that others may write in is not used: its
// owner could put a folder of his own at the program's folder's name. The
// icon files lie in the data folder then.
TEST_F(TrayIconTest, ARuntimeFolderOthersCouldChangeIsNotUsed) {
  struct Case {
    std::string what;
    unsigned mode;
    bool another_owner;
  };
  for (const Case& c : {Case{"für alle beschreibbar", 0777, false}, Case{"eines anderen Benutzers", 0700, true}}) {
    SCOPED_TRACE(c.what);
    const fs::path runtime = home_.path() / ("run-" + std::to_string(c.mode) + (c.another_owner ? "-other" : ""));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms(c.mode));
    // Only the superuser can give a folder away, and then reads it all the same.
    if (c.another_owner && ::chown(runtime.c_str(), 65534, 65534) != 0) continue;

    test::TrayHost host(x_->bus_address());
    ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
    auto changed = without_icon_themes(home_.path());
    changed.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    start_program(changed);
    const auto item = host.wait_for_item(kProgramStart);
    ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";
    EXPECT_EQ(host.icon_theme_path(*item), (data() / "tray" / "icons").string());
    expect_symbolic_svg(host, *item, "bereit");
    EXPECT_TRUE(fs::is_empty(runtime));
    program_->kill(15);
    ASSERT_TRUE(program_->wait_for(30s)) << "das Programm endet nicht";
    program_.reset();
  }
}

// A link at the name of the program's folder would lead its writes into
// another folder of the person's: it is not followed, and the icon still
// shows, by its theme name and its pixels. A temporary folder that is
// missing and a runtime folder given as a relative path are no reason not
// to start.
TEST_F(TrayIconTest, ALinkAtTheIconFoldersNameIsNotWrittenThroughAndAMissingTemporaryFolderIsNoHindrance) {
  const fs::path elsewhere = home_.path() / "private";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms(0700));
  fs::create_directories(data());
  fs::create_directory_symlink(elsewhere, data() / "tray");

  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program({"XDG_RUNTIME_DIR=run", "TMPDIR=" + (home_.path() / "missing").string()});
  const auto item = host.wait_for_item(kProgramStart);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";

  EXPECT_TRUE(adwaita_has(host.icon_name(*item).value_or(""))) << host.icon_name(*item).value_or("");
  expect_pixels_read_on_any_panel(host, *item, "bereit");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_symlink(data() / "tray"));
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
