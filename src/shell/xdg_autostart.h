#pragma once
// Launch at login on a Linux desktop: an entry in the XDG autostart folder
// whose presence means "on".
#include <filesystem>
#include <string>

#include "shell/login_entry.h"

namespace plappino::shell {

// A program path as one Exec argument of a desktop entry: in double quotes,
// with the quote, backtick, dollar and backslash escaped for the argument,
// and every backslash escaped once more for the key's value.
std::string exec_argument(const std::filesystem::path& program);

class XdgAutostart final : public LoginEntry {
 public:
  XdgAutostart(std::filesystem::path file, std::filesystem::path program);

  // $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config without it).
  static std::filesystem::path default_file(const std::string& name);

  Result<bool> is_enabled() const override;
  // Writes the entry for this program, also over one naming another.
  Result<void> enable() const override;
  Result<void> disable() const override;

  // The entry's text, listed as "Plappino"; the program's path quoted as
  // desktop entries want it.
  std::string entry() const;

 private:
  std::filesystem::path file_;
  std::filesystem::path program_;
};

}  // namespace plappino::shell
