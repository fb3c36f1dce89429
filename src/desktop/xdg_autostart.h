#pragma once
// Launch at login on a Linux desktop: an entry in the XDG autostart folder
// whose presence means "on".
#include <filesystem>
#include <string>

#include "base/result.h"

namespace plappino::desktop {

class XdgAutostart {
 public:
  XdgAutostart(std::filesystem::path file, std::string name, std::filesystem::path program);

  // $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config without it).
  static std::filesystem::path default_file(const std::string& name);

  Result<bool> is_enabled() const;
  // Writes the entry for this program, also over one naming another.
  Result<void> enable() const;
  // Removes the entry; a missing entry is fine.
  Result<void> disable() const;

  // The entry's text; the program's path quoted as desktop entries want it.
  std::string entry() const;

 private:
  std::filesystem::path file_;
  std::string name_;
  std::filesystem::path program_;
};

}  // namespace plappino::desktop
