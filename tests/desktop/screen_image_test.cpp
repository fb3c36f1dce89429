// Screenshots as the desktop tests read them: images come with 8 or
// 16 bits per sample depending on the screen.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace plappino
