// Screenshots as the desktop tests read them: images come with 8 or
// 16 bits per sample depending on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/x_session.h"

namespace plappino {
namespace {

TEST(ScreenImage, ColoursAreReadAtEitherSampleWidth) {
  // Two pixels of 0x0E0C0A and one of 0xF4EFE7.
  const std::string eight = std::string("P6\n3 1\n255\n") + "\x0e\x0c\x0a\x0e\x0c\x0a\xf4\xef\xe7";
  const std::string sixteen =
      std::string("P6\n3 1\n65535\n") + std::string("\x0e\x0e\x0c\x0c\x0a\x0a", 6) +
      std::string("\x0e\x0e\x0c\x0c\x0a\x0a", 6) + "\xf4\xf4\xef\xef\xe7\xe7";
  for (const auto& image : {eight, sixteen}) {
    EXPECT_EQ(test::distinct_colours(image), 2u);
    EXPECT_EQ(test::pixels_of_colour(image, 0x0E0C0A), 2u);
    EXPECT_EQ(test::pixels_of_colour(image, 0xF4EFE7), 1u);
  }
  EXPECT_EQ(test::distinct_colours("kein Bild"), 0u);
}

// An 8-bit image from rows of "#" (0xD4430F) and "." (0xFFFFFF).
std::string image_of(const std::vector<std::string>& rows) {
  std::string image = "P6\n" + std::to_string(rows[0].size()) + " " + std::to_string(rows.size()) + "\n255\n";
  for (const auto& row : rows)
    for (const char pixel : row) image += pixel == '#' ? "\xd4\x43\x0f" : "\xff\xff\xff";
  return image;
}

// A filled button tells itself apart from lines and outlines of its colour.
TEST(ScreenImage, ABlockOfAColourIsFoundOnlyWhereItIsSolid) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    bool found;
  };
  const Case cases[] = {
      {"ein Block", {"....", ".###", ".###", ".###"}, true},
      {"ein Rahmen", {"###.", "#.#.", "###.", "...."}, false},
      {"zu flach", {"####", "####", "....", "####"}, false},
      // The end of one row and the start of the next are not side by side.
      {"über den Zeilenrand", {"..##", "#.##", "#.##", "#..."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::has_block_of_colour(image_of(c.rows), 0xD4430F, 3, 3), c.found);
  }
}

}  // namespace
}  // namespace plappino
