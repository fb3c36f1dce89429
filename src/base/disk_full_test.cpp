/*
 * Feeds real system error messages through the disk-full check and the text chosen from it,
 * covering both full-disk codes and three unrelated ones.
 */
#include "base/disk_full.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace plappino {
namespace {

TEST(DiskFullTest, OnlyAFullDiskOrQuotaSaysSo) {
  struct Case {
    int code;
    bool full;
  };
  for (const Case c : {Case{ENOSPC, true}, Case{EDQUOT, true}, Case{EACCES, false}, Case{ENOENT, false},
                       Case{EIO, false}}) {
    // Both ways the program's file code describes a failure.
    for (const auto& text : {std::generic_category().message(c.code), std::system_category().message(c.code)}) {
      // The text is printed on failure, since the loop does not otherwise show which case broke.
      EXPECT_EQ(is_disk_full_text(text), c.full) << text;
      EXPECT_EQ(file_error_text(text, "Konnte nicht speichern."),
                c.full ? "Kein Speicherplatz mehr." : "Konnte nicht speichern.")
          << text;
    }
  }
  // An empty description counts as some other fault.
  EXPECT_FALSE(is_disk_full_text(""));
}

}  // namespace
}  // namespace plappino
