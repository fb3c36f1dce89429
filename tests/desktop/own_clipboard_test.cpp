// After a paste the program checks whether the clipboard and the selection
// still hold its own text before it puts the person's back. Its toolkit's
// loop may be busy just then for longer than another owner is waited for:
// what the program offers itself is known without that loop answering over
// X, and a board another program took meanwhile is read from that program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "desktop/main_thread.h"
#include "desktop/x11_desktop_services.h"
#include "support/display_in_environment.h"
#include "support/eventually.h"
#include "support/x_session.h"

namespace plappino {
namespace {

using namespace std::chrono_literals;

// The toolkit's loop on a thread of the test's own, which the test can keep
// busy as a page or a window keeps the program's loop busy.
class ToolkitLoop final : public desktop::MainThread {
 public:
  ToolkitLoop() {
    // The accessibility bridge keeps what it allocates until the process
    // ends, where the leak checker would take it for a leak; nothing here
    // needs it.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    auto started = std::make_shared<std::promise<bool>>();
    auto ready = started->get_future();
    thread_ = std::thread([this, started] {
      if (!gtk_init_check(nullptr, nullptr)) {
        started->set_value(false);
        return;
      }
      loop_ = g_main_loop_new(nullptr, FALSE);
      started->set_value(true);
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      // The test's X server ends after the loop; nothing may wait on it then.
      gdk_display_close(gdk_display_get_default());
    });
    ok_ = ready.get();
  }

  ~ToolkitLoop() override {
    if (ok_) post([this] { g_main_loop_quit(loop_); });
    thread_.join();
  }

  bool ok() const { return ok_; }

  bool run_wait(std::function<void()> task, std::chrono::milliseconds limit) override {
    return desktop::post_and_wait([this](std::function<void()> posted) { return post(std::move(posted)); },
                                  std::move(task), limit);
  }

  bool run_wait_or_late(std::function<void()> task, std::chrono::milliseconds limit) override {
    return desktop::post_and_wait([this](std::function<void()> posted) { return post(std::move(posted)); },
                                  std::move(task), limit, desktop::WhenLate::runs);
  }

  // Keeps the loop from anything else for `span`, from the moment this returns.
  void keep_busy_for(std::chrono::milliseconds span) {
    auto busy = std::make_shared<std::promise<void>>();
    auto begun = busy->get_future();
    post([span, busy] {
      busy->set_value();
      std::this_thread::sleep_for(span);
    });
    begun.wait();
  }

 private:
  bool post(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
};

TEST(DesktopOwnClipboard, TheProgramsOwnTextIsKnownWhileItsLoopIsBusyAndAnotherOwnersIsRead) {
  if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
  test::XSession x;
  ASSERT_TRUE(x.ok());
  const test::DisplayInEnvironment display(x.display());
  ToolkitLoop loop;
  ASSERT_TRUE(loop.ok()) << "das Toolkit öffnet die Anzeige nicht";
  const auto services = desktop::x11_desktop_services(loop);

  // Longer than another owner's answer is waited for (half a second), well
  // within how long the program's own loop is.
  constexpr auto kBusy = 1000ms;
  struct Board {
    const char* name;  // as xclip names it
    std::function<std::optional<std::string>()> read;
    std::function<bool(const std::string&)> write;
  };
  const Board boards[] = {
      {"clipboard", [&] { return services.clipboard_text().value_or(std::nullopt); },
       [&](const std::string& text) { return services.set_clipboard_text(text).has_value(); }},
      {"primary", [&] { return services.selection_text(false, 300ms); },
       [&](const std::string& text) { return services.set_selection_text(text).has_value(); }},
  };
  for (const Board& board : boards) {
    SCOPED_TRACE(board.name);
    ASSERT_TRUE(board.write("Eigener Text: Grüße."));
    loop.keep_busy_for(kBusy);
    EXPECT_EQ(board.read(), "Eigener Text: Grüße.");

    ASSERT_TRUE(x.run({"sh", "-c", std::string("printf 'Von nebenan' | xclip -selection ") + board.name}));
    EXPECT_TRUE(test_support::eventually([&] { return board.read() == "Von nebenan"; }))
        << board.read().value_or("(nichts)");
  }
}

}  // namespace
}  // namespace plappino
