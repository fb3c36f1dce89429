/*
 * Checks read_whole_file against real files in a fresh temporary folder: one holding bytes and one
 * empty are read back, then six paths fail, each for its own reason. The error from each failed
 * read is also handed to is_missing_file_error, so the two functions are checked together.
 */
#include "base/whole_file.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

namespace plappino {
namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, GivesTheBytesOrTheSystemsReasonAndNeverThrows) {
  // mkdtemp writes the name it chose over the six X, so it needs a buffer it may change.
  std::string pattern = (fs::temp_directory_path() / "plappino-whole-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  // The length is given because the sixth of the ten bytes is a zero; built from the pointer
  // alone, the string would end after five.
  const std::string bytes("{\"a\":\0\"b\"}", 10);
  std::ofstream(folder / "record.json", std::ios::binary) << bytes;
  std::ofstream(folder / "empty.json", std::ios::binary);
  fs::create_directory(folder / "folder.json");
  ::mkfifo((folder / "pipe.json").c_str(), 0600);
  // A read that fails as on a failing disk: this process's memory at 0.
  fs::create_symlink("/proc/self/mem", folder / "failing.json");
  fs::create_symlink(folder / "gone", folder / "dangling.json");

  EXPECT_EQ(read_whole_file(folder / "record.json"), bytes);
  EXPECT_EQ(read_whole_file(folder / "empty.json"), "");
  struct Case {
    const char* name;
    std::errc error;
    bool missing;
  };
  for (const Case c : {Case{"missing.json", std::errc::no_such_file_or_directory, true},
                       Case{"record.json/inside", std::errc::not_a_directory, true},
                       Case{"dangling.json", std::errc::no_such_file_or_directory, true},
                       Case{"folder.json", std::errc::is_a_directory, false},
                       Case{"pipe.json", std::errc::invalid_argument, false},
                       Case{"failing.json", std::errc::io_error, false}}) {
    SCOPED_TRACE(c.name);
    const auto read = read_whole_file(folder / c.name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), std::make_error_code(c.error));
    EXPECT_EQ(is_missing_file_error(read.error()), c.missing);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace plappino
