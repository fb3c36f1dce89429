#include "recordings/command_line_paste.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/front_application.h"

namespace plappino::recordings {
namespace {

namespace sim_front = platform::front_app_sim;

// No process has this id.
constexpr std::int32_t kStranger = 999'999'999;

TEST(CommandLinePasteRefusal, NoTerminalAndAboveAllNotTheOneTheCommandRunsIn) {
  struct Case {
    const char* name;
    std::optional<platform::RunningApplication> front;
    std::optional<std::string_view> refusal;
  };
  const auto parent = static_cast<std::int32_t>(::getppid());
  const Case cases[] = {
      {"an editor", platform::RunningApplication{kStranger, "org.example.editor"}, std::nullopt},
      {"a window that does not tell its process", platform::RunningApplication{0, "org.example.editor"}, std::nullopt},
      {"another terminal", platform::RunningApplication{kStranger, "XTerm"}, kFrontIsATerminalText},
      {"the terminal the command runs in", platform::RunningApplication{parent, "XTerm"}, kFrontIsThisTerminalText},
      {"a window of a program the command runs under", platform::RunningApplication{parent, "org.example.editor"},
       kFrontIsThisTerminalText},
      {"nothing in front", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_front::reset();
    if (c.front) {
      sim_front::add_application(*c.front);
      sim_front::set_frontmost(c.front->pid);
    }
    EXPECT_EQ(command_line_paste_refusal(), c.refusal);
  }
  sim_front::reset();
}

}  // namespace
}  // namespace plappino::recordings
