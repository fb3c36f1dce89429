#pragma once
// The local stand-in server as a process of its own, for tests.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/subprocess.h"

namespace plappino::test {

// The stand-in, started with a state folder; stopped (SIGTERM) when it goes.
class StandIn {
 public:
  explicit StandIn(const std::filesystem::path& state, int port = 0) {
    SpawnOptions options;
    options.argv = {LOCAL_SERVER_EXECUTABLE, "--state", state.string(), "--port", std::to_string(port)};
    options.out = Output::capture;
    options.err = Output::capture;
    auto started = Child::start(options);
    if (!started) throw std::runtime_error(started.error());
    child_.emplace(std::move(*started));
    if (!read_until([this] { return child_->out().find('\n') != std::string::npos; }))
      throw std::runtime_error("no address from the stand-in: " + child_->err());
    base_ = child_->out().substr(0, child_->out().find('\n'));
  }
  ~StandIn() {
    if (child_) stop();
  }

  const std::string& base() const { return base_; }
  int port() const { return std::stoi(base_.substr(base_.rfind(':') + 1)); }

  // The code the stand-in "mailed" to `email` last; empty when none came.
  std::string code_for(const std::string& email) {
    const std::string line = "Anmeldecode für " + email + ": ";
    const auto mailed = [&] { return child_->err().rfind(line); };
    if (!read_until([&] { return mailed() != std::string::npos; })) return "";
    return child_->err().substr(mailed() + line.size(), 6);
  }

  ExitStatus stop() {
    child_->kill(SIGTERM);
    const ExitStatus status = child_->wait();
    child_.reset();
    return status;
  }

 private:
  bool read_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until || child_->wait_for(std::chrono::milliseconds(20))) return done();
    }
    return true;
  }

  std::optional<Child> child_;
  std::string base_;
};

}  // namespace plappino::test
