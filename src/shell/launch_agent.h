#pragma once
// The shell's launch-at-login service: a per-user launch agent entry, a
// property list file whose presence means "launch at login is on".
#include <filesystem>
#include <string>

#include "shell/login_entry.h"

namespace plappino::shell {

class LaunchAgent final : public LoginEntry {
 public:
  // `file`: the entry's property list; `name`: its label; `program`: the
  // executable the entry starts.
  LaunchAgent(std::filesystem::path file, std::string name, std::filesystem::path program);

  // The file of the entry: $HOME/Library/LaunchAgents/<name>.plist (relative
  // to the working folder without HOME).
  static std::filesystem::path default_file(const std::string& name);

  Result<bool> is_enabled() const override;
  // Writes the service's own entry (creating its folder) unless one exists.
  Result<void> enable() const override;
  Result<void> disable() const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::string name_;
  std::filesystem::path program_;
};

}  // namespace plappino::shell
