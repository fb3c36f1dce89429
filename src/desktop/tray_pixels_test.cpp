#include "desktop/tray_pixels.h"

#include <gtest/gtest.h>

#include <optional>

namespace plappino::desktop {
namespace {

std::uint32_t rgb(const std::vector<std::uint8_t>& image, int width, int x, int y) {
  const auto* pixel = &image[static_cast<std::size_t>(y * width + x) * 4];
  return static_cast<std::uint32_t>(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
}

int alpha(const std::vector<std::uint8_t>& image, int width, int x, int y) {
  return image[static_cast<std::size_t>(y * width + x) * 4 + 3];
}

// A black square in a template, 3 x 3 in 9 x 9: filled light, edged dark
// two pixels wide, so it reads on a black and on a white panel; the rest
// stays transparent.
TEST(TrayPixelsTest, ATemplateShapeIsFilledLightAndEdgedDark) {
  constexpr int kSize = 9;
  std::vector<std::uint8_t> shape(kSize * kSize * 4, 0);
  for (int y = 3; y < 6; ++y)
    for (int x = 3; x < 6; ++x) shape[static_cast<std::size_t>(y * kSize + x) * 4 + 3] = 255;

  const auto out = outlined_shape(shape, kSize, kSize);
  ASSERT_EQ(out.size(), shape.size());
  struct Case {
    int x, y;
    std::optional<std::uint32_t> colour;  // none: transparent
  };
  for (const Case& c : {Case{4, 4, kShapeFill}, Case{3, 5, kShapeFill}, Case{2, 4, kShapeEdge},
                        Case{1, 4, kShapeEdge}, Case{4, 7, kShapeEdge}, Case{0, 4, std::nullopt},
                        Case{1, 1, std::nullopt}, Case{8, 8, std::nullopt}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    if (!c.colour) {
      EXPECT_EQ(alpha(out, kSize, c.x, c.y), 0);
      continue;
    }
    EXPECT_EQ(alpha(out, kSize, c.x, c.y), 255);
    EXPECT_EQ(rgb(out, kSize, c.x, c.y), *c.colour);
  }
}

}  // namespace
}  // namespace plappino::desktop
