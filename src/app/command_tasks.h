#pragma once
// How many commands run as tasks right now. The dispatcher holds a
// CommandTaskScope for each task body; a quiet update waits while any runs,
// so a restart never cuts off an archive switch-on, a sending or a rewrite.
#include <atomic>
#include <cstddef>

namespace plappino::app {

class CommandTaskScope {
 public:
  CommandTaskScope();
  ~CommandTaskScope();
  CommandTaskScope(const CommandTaskScope&) = delete;
  CommandTaskScope& operator=(const CommandTaskScope&) = delete;
};

bool command_task_running();

}  // namespace plappino::app
