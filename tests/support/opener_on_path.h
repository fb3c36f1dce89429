#pragma once
// A stand-in for the desktop's opener: while it lives, an `xdg-open` of the
// test's own comes first on PATH, so the program starts it as it would
// start the real one.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "store/test_folder.h"

namespace plappino::test {

class OpenerOnPath {
 public:
  // `script`: the body of the shell script run as `xdg-open`; "$RECORD" in
  // it names a file it may write what it saw to (see `record`).
  explicit OpenerOnPath(const std::string& script);
  ~OpenerOnPath();
  OpenerOnPath(const OpenerOnPath&) = delete;
  OpenerOnPath& operator=(const OpenerOnPath&) = delete;

  // The text of $RECORD once it is there, waiting at most `limit`; the
  // script writes it whole ("> "$RECORD.part" && mv ..." in `kRecordWhole`).
  std::optional<std::string> record(std::chrono::milliseconds limit) const;

 private:
  store::TestFolder folder_;
  std::optional<std::string> old_path_;
};

// Appended to a command of the script: its output becomes $RECORD whole.
inline constexpr const char* kRecordWhole = R"( > "$RECORD.part" && mv "$RECORD.part" "$RECORD")";

}  // namespace plappino::test
