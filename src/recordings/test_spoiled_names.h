#pragma once
// For tests of what waits on a meeting's speaker names: each way names.json
// can fail to read, with the reason the program gives for it, and a file
// spoiled that way for as long as a `SpoiledNames` lives.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::recordings {

enum class NamesFault { damaged, no_permission, read_fails };

struct NamesFaultCase {
  NamesFault fault;
  std::string why;
};

inline std::vector<NamesFaultCase> names_fault_cases() {
  const std::string lead = "Die Namen der Sprecher lassen sich nicht lesen (";
  return {
      {NamesFault::damaged, lead + "die Datei ist beschädigt; benenne die Sprecher neu)."},
      {NamesFault::no_permission, lead + "keine Berechtigung)."},
      {NamesFault::read_fails, lead + "Lesefehler)."},
  };
}

// Spoils `names` one way; at its end the person's file is back as it was.
class SpoiledNames {
 public:
  SpoiledNames(std::filesystem::path names, NamesFault fault)
      : names_(std::move(names)), fault_(fault), given_(store::read_file(names_)) {
    if (fault_ == NamesFault::damaged) store::write_file(names_, kDamaged);
    if (fault_ == NamesFault::no_permission) unreadable_.emplace(names_);
    if (fault_ == NamesFault::read_fails) {
      std::filesystem::rename(names_, aside());
      store::make_read_fail(names_);
    }
  }
  ~SpoiledNames() {
    unreadable_.reset();
    if (fault_ == NamesFault::damaged) store::write_file(names_, given_);
    if (fault_ == NamesFault::read_fails) {
      std::filesystem::remove(names_);
      std::filesystem::rename(aside(), names_);
    }
  }
  SpoiledNames(const SpoiledNames&) = delete;
  SpoiledNames& operator=(const SpoiledNames&) = delete;

  // Whether the spoiled file is still there as it was spoiled: the program
  // never puts anything in place of names it could not read.
  bool left_alone() const {
    namespace fs = std::filesystem;
    switch (fault_) {
      case NamesFault::damaged:
        return store::read_file(names_) == kDamaged;
      case NamesFault::no_permission:
        return fs::status(names_).permissions() == fs::perms::none;
      case NamesFault::read_fails:
        return fs::is_symlink(names_) && fs::read_symlink(names_) == "/proc/self/mem";
    }
    return false;
  }

 private:
  static constexpr std::string_view kDamaged = R"({"Sprecher 1":"Ja)";

  std::filesystem::path aside() const { return names_.string() + ".aside"; }

  std::filesystem::path names_;
  NamesFault fault_;
  std::string given_;
  std::optional<store::UnreadableFile> unreadable_;
};

}  // namespace plappino::recordings
