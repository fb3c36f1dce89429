#pragma once
// A downloaded update package kept in a file instead of memory: an unnamed
// file (created and unlinked at once, so nothing is left behind however the
// program ends) that stays open while the update waits for its install.
// Copies share the one file.
#include <filesystem>
#include <memory>
#include <string>

#include "audio/fd.h"
#include "base/result.h"

namespace plappino::maintenance {

class PackageFile {
 public:
  // A new empty file in `folder`, for this user alone.
  static Result<PackageFile> create(const std::filesystem::path& folder);

  int fd() const { return fd_->get(); }
  // The whole package, for the install step.
  Result<std::string> read() const;

 private:
  explicit PackageFile(audio::UniqueFd fd) : fd_(std::make_shared<audio::UniqueFd>(std::move(fd))) {}
  std::shared_ptr<audio::UniqueFd> fd_;
};

}  // namespace plappino::maintenance
