/*
 * Replaces the running process through execv, with the arguments read back from /proc. A path set
 * beforehand, kept under a mutex, goes before the one from /proc/self/exe. When execv succeeds
 * nothing after it runs, so each return is a failure.
 */
#include "platform/relaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_mask.h"

namespace plappino::platform {

std::filesystem::path own_executable() {
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

namespace {
// Like the path below, never destroyed, so it can still be used while the program ends.
std::mutex& relaunch_lock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::filesystem::path& relaunch_target() {
  static std::filesystem::path& p = *new std::filesystem::path;
  return p;
}
}  // namespace

void set_relaunch_executable(std::filesystem::path executable) {
  std::lock_guard lock(relaunch_lock());
  relaunch_target() = std::move(executable);
}

Result<void> relaunch_self() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : raw) {
    // Each argument ends with a zero byte, so empty ones survive: a, 0, 0, b, 0 gives "a", "" and
    // "b".
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (args.empty()) return fail("Plappino ließ sich nicht neu starten.");
  std::vector<char*> argv;
  // The pointers lead into args, which must stay unchanged until execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::filesystem::path exe;
  {
    std::lock_guard lock(relaunch_lock());
    exe = relaunch_target();
  }
  if (exe.empty()) exe = own_executable();
  if (exe.empty()) return fail("Plappino ließ sich nicht neu starten.");
  // The new start notes the mask it finds as the person's, so it finds the
  // person's; should the exec fail, this process keeps its own.
  const auto started = started_file_mask();
  const auto own = started ? ::umask(static_cast<mode_t>(*started)) : mode_t{0};
  ::execv(exe.c_str(), argv.data());
  if (started) ::umask(own);
  return fail("Plappino ließ sich nicht neu starten.");
}

}  // namespace plappino::platform
