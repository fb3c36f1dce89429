#pragma once
// One running application per data folder. The first launch holds a lock
// file there for as long as it runs and listens on a local socket beside
// it; a later launch finds the lock held, tells the first one through the
// socket, and ends.
#include <filesystem>
#include <functional>
#include <memory>

#include "base/result.h"

namespace plappino::platform {

class SingleInstance {
 public:
  // Tries to become the running instance for `folder` (which must exist).
  // - first launch: a guard that keeps the lock until it is destroyed and
  //   calls `on_second_launch` (on a thread of its own) for every later
  //   launch that reaches it;
  // - a later launch: null, once the running instance has been told;
  // - a failure when neither works (German text).
  static Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& folder,
                                                       std::function<void()> on_second_launch);
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plappino::platform
