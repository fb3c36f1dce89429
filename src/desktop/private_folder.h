#pragma once
// A folder of the person's alone, for files the program writes where other
// users could reach the name (a runtime or temporary place): made with mode
// 0700 where it is missing, and used only when, once it exists, it is a
// real folder (no link), owned by this user and closed to everyone else.
// Everything in it is reached through the descriptor of the checked folder,
// so a link put in place of the folder later leads nowhere, and a link
// inside it is never written through.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace plappino::desktop {

// Whether `path` is a folder (not a link) of this user's in which no one
// else may create, move or remove entries: one a folder of the person's
// alone may be made in. A runtime folder named by the environment need not
// be (a program run as another user keeps the person's variables).
bool is_own_unshared_folder(const std::filesystem::path& path);

class PrivateFolder {
 public:
  // Makes the folder where it is missing (its parents as well, with the
  // mode they get by default) and checks it.
  static Result<PrivateFolder> open(const std::filesystem::path& path);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

  // A folder inside this one, under the same rules. `name` is one plain
  // name (no "/", not "." or "..").
  Result<PrivateFolder> folder(std::string_view name) const;
  // Writes the file whole (mode 0600) through a temporary file and a
  // rename, which replaces whatever had the name, a link too, and never
  // follows it.
  Result<void> write(std::string_view name, std::string_view bytes) const;
  // Whether a plain file of this name is there (a link does not count).
  bool has_file(std::string_view name) const;
  // Removes the entry, if there is one; a folder is left.
  void remove(std::string_view name) const;

 private:
  PrivateFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  // Makes and checks `name` in the folder open as `parent` (AT_FDCWD for
  // a path of its own).
  static Result<PrivateFolder> open_at(int parent, const std::filesystem::path& name, std::filesystem::path path);

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace plappino::desktop
