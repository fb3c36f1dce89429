#include "platform/relaunch.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace plappino::platform {

std::filesystem::path own_executable() {
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

Result<void> relaunch_self() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (args.empty()) return fail("Plappino ließ sich nicht neu starten.");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto exe = own_executable();
  if (exe.empty()) return fail("Plappino ließ sich nicht neu starten.");
  ::execv(exe.c_str(), argv.data());
  return fail("Plappino ließ sich nicht neu starten.");
}

}  // namespace plappino::platform
