/*
 * Tells which application is in front and brings one forward. Each of these two calls goes to the
 * desktop services when there are any; otherwise it works on one process-wide table of simulated
 * applications. The front_app_sim functions set up and read that table directly and never ask the
 * desktop. They share one mutex, held for the whole of each access, and they hand out copies, so a
 * result stays valid after the lock is gone.
 */
#include "platform/front_application.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/desktop_services.h"

namespace plappino::platform {
namespace {

struct SimulatedApp {
  RunningApplication app;
  bool accepts_activation = true;
  std::optional<std::string> selection;
  std::vector<std::optional<std::string>> pastes;
  int undos = 0;
};

// `frontmost` is only a pid and may name an application that is not in `apps`; that is settled
// when it is read.
struct Workspace {
  std::mutex mutex;
  std::map<std::int32_t, SimulatedApp> apps;
  std::optional<std::int32_t> frontmost;
  std::vector<std::int32_t> activations;
};

// Allocated once and never deleted, so a call made while static objects are being destroyed still
// finds a live mutex and table.
Workspace& workspace() {
  static Workspace& w = *new Workspace;
  return w;
}

// The program itself, present however the test sets up the rest.
SimulatedApp own_app() {
  SimulatedApp own;
  own.app = {own_pid(), std::string("one.lindenhaus.voxhafen.desktop")};
  return own;
}

// The caller must hold the mutex: a lookup can insert, because the program's own entry is made on
// first use. After reset() the table is empty, yet looking up own_pid() succeeds, while another
// pid that was not added gives null.
SimulatedApp* find_locked(Workspace& w, std::int32_t pid) {
  if (!w.apps.contains(pid) && pid == own_pid()) w.apps.emplace(pid, own_app());
  auto it = w.apps.find(pid);
  return it == w.apps.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<RunningApplication> frontmost_application() {
  if (const auto* desktop = desktop_services()) return desktop->frontmost();
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  if (!w.frontmost) return std::nullopt;
  if (auto* app = find_locked(w, *w.frontmost)) return app->app;
  return std::nullopt;
}

std::int32_t own_pid() { return static_cast<std::int32_t>(::getpid()); }

bool activate_application(std::int32_t pid) {
  if (const auto* desktop = desktop_services()) return desktop->activate(pid);
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  // Recorded before the lookup, so unknown pids and refused requests also show up in
  // activations().
  w.activations.push_back(pid);
  auto* app = find_locked(w, pid);
  if (!app || !app->accepts_activation) return false;
  w.frontmost = pid;
  return true;
}

namespace front_app_sim {

void reset() {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  w.apps.clear();
  w.frontmost.reset();
  w.activations.clear();
}

void add_application(const RunningApplication& app, bool accepts_activation) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  // An existing entry is reused: adding pid 7 again replaces its description and acceptance but
  // keeps its selection, pastes and undo count.
  SimulatedApp& entry = w.apps[app.pid];
  entry.app = app;
  entry.accepts_activation = accepts_activation;
}

void set_frontmost(std::optional<std::int32_t> pid) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  w.frontmost = pid;
}

void set_selection(std::int32_t pid, std::optional<std::string> text) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  // For a pid that is not running the text is dropped silently; selection() then gives none.
  if (auto* app = find_locked(w, pid)) app->selection = std::move(text);
}

std::optional<std::string> selection(std::int32_t pid) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  auto* app = find_locked(w, pid);
  return app ? app->selection : std::nullopt;
}

void record_paste(std::int32_t pid, std::optional<std::string> text) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  if (auto* app = find_locked(w, pid)) app->pastes.push_back(std::move(text));
}

void record_undo(std::int32_t pid) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  if (auto* app = find_locked(w, pid)) ++app->undos;
}

std::vector<std::optional<std::string>> pastes(std::int32_t pid) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  auto* app = find_locked(w, pid);
  return app ? app->pastes : std::vector<std::optional<std::string>>{};
}

int undos(std::int32_t pid) {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  auto* app = find_locked(w, pid);
  return app ? app->undos : 0;
}

std::vector<std::int32_t> activations() {
  auto& w = workspace();
  std::scoped_lock lock(w.mutex);
  return w.activations;
}

}  // namespace front_app_sim

}  // namespace plappino::platform
