#pragma once
// A private session bus for a test desktop: a dbus-daemon with the
// machine's session configuration, so services are activated on demand as
// on a person's desktop (the keyring, the accessibility bus). The daemon
// leads a process group of its own and every service it activates stays in
// that group; ending the bus ends them all.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/subprocess.h"
#include "store/test_folder.h"

namespace plappino::test {

class SessionBus {
 public:
  // `env` is the environment of the daemon and of what it activates;
  // HOME and XDG_RUNTIME_DIR are set to a folder of the bus's own.
  explicit SessionBus(std::vector<std::string> env);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool ok() const { return daemon_.has_value(); }
  const std::string& address() const { return address_; }
  // "DBUS_SESSION_BUS_ADDRESS=..." for a child's environment.
  std::string address_env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  store::TestFolder folder_;
  std::string address_;
  std::optional<Child> daemon_;
};

}  // namespace plappino::test
