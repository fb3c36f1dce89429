// The selection (PRIMARY) read from its owner on the test's X server: a
// large one that comes in parts as well as a small one, each read giving
// what the selection holds now, whatever came before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "desktop/x11_selection.h"
#include "store/test_folder.h"
#include "support/display_in_environment.h"
#include "support/x_session.h"

// Last: Xlib's macros (None, Status) clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace plappino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Letters only, so that nothing is taken for a cut-off character; no two
// selections alike.
std::string letters(std::size_t size, char first) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + (i * 7 + i / 4096) % 26);
  return text;
}

TEST(DesktopSelection, EachReadGivesTheSelectionsFirstPartWhateverWasReadBefore) {
  if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
  test::XSession x;
  ASSERT_TRUE(x.ok());
  const test::DisplayInEnvironment display(x.display());
  // xclip takes the selection only after it returned, in a process of its own.
  const std::unique_ptr<Display, int (*)(Display*)> watch(XOpenDisplay(x.display().c_str()), XCloseDisplay);
  ASSERT_TRUE(watch);
  const auto owner = [&] { return XGetSelectionOwner(watch.get(), XA_PRIMARY); };
  const store::TestFolder folder;
  desktop::X11Selection selection;

  struct Case {
    const char* name;
    std::size_t size;
    std::size_t read;  // what a read gives of it
  };
  // Above about 256 KB the owner sends it in parts; a read keeps the first
  // 256 KiB of it. Small ones read after large ones find no trace of them.
  const Case cases[] = {
      {"4 MB", 4 * 1024 * 1024, 262'144}, {"klein", 5, 5},       {"1 MB", 1024 * 1024, 262'144},
      {"100 KB", 100'000, 100'000},       {"genau 256 KiB", 262'144, 262'144}, {"klein danach", 12, 12},
  };
  char first = 'a';
  for (const auto& c : cases) {
    const std::string text = letters(c.size, first++);
    const fs::path file = folder.path() / "auswahl.txt";
    std::ofstream(file, std::ios::trunc) << text;
    const Window before = owner();
    ASSERT_TRUE(x.run({"xclip", "-selection", "primary", "-i", file.string()})) << c.name;
    for (int i = 0; i < 300 && owner() == before; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_NE(owner(), before) << c.name;
    const auto read = selection.text(false, 10s);
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_EQ(read->size(), c.read) << c.name;
    EXPECT_TRUE(*read == text.substr(0, c.read)) << c.name;
  }
}

}  // namespace
}  // namespace plappino
