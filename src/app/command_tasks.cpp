/*
 * Keeps one process-wide atomic count that each CommandTaskScope raises and lowers; it is leaked
 * so tasks ending at exit can still reach it.
 */
#include "app/command_tasks.h"

namespace plappino::app {
namespace {

std::atomic<std::size_t>& running() {
  static std::atomic<std::size_t>& count = *new std::atomic<std::size_t>(0);
  return count;
}

}  // namespace

CommandTaskScope::CommandTaskScope() { running().fetch_add(1); }
CommandTaskScope::~CommandTaskScope() { running().fetch_sub(1); }

bool command_task_running() { return running().load() > 0; }

}  // namespace plappino::app
