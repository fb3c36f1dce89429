/*
 * Checks the pixel geometry on small hand-made shapes: outward rounding, the bands of a pill, and
 * the limits of the radius. No window or display is needed.
 */
#include "desktop/window_shape.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plappino::desktop {
namespace {

TEST(WindowShapeTest, ButtonsTakeEveryPixelTheyTouch) {
  // 10.5 + 31.5 ends at 42, so 32 columns from 10; 20.25 + 32 ends at 52.25, so 33 rows from 20.
  EXPECT_EQ(covering_pixels({{10.5, 20.25, 31.5, 32}, {0, 0, 0, 10}, {5, 5, 4, -1}}),
            (std::vector<PixelRect>{{10, 20, 32, 33}}))
      << "fractions grow outward; empty rectangles take nothing";
  EXPECT_TRUE(covering_pixels({}).empty());
}

TEST(WindowShapeTest, APillIsCutAtItsCornersOnly) {
  // A pill 46 high with the radius of half its height: its rows narrow
  // towards the top and bottom, symmetrically, and its middle is whole.
  const auto bands = rounded_pixels({{8, 17, 744, 46}, 23});
  ASSERT_FALSE(bands.empty());
  EXPECT_EQ(bands.front().y, 17);
  EXPECT_EQ(bands.back().y + bands.back().height, 17 + 46);
  int covered = 0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const auto& band = bands[i];
    // With an odd number of bands the middle one is its own mirror.
    const auto& mirror = bands[bands.size() - 1 - i];
    EXPECT_EQ(band.x - 8, 8 + 744 - (band.x + band.width)) << "row " << band.y << " is centred";
    EXPECT_EQ(band.x, mirror.x) << "top and bottom mirror each other";
    EXPECT_GE(band.x, 8);
    if (i > 0) {
      EXPECT_EQ(bands[i - 1].y + bands[i - 1].height, band.y) << "no row left out";
    }
    covered += band.height;
  }
  // Together with the check that neighbours touch, this shows that each of the 46 rows is covered
  // exactly once.
  EXPECT_EQ(covered, 46);
  EXPECT_GT(bands.front().x, 8 + 10) << "the top row's corners are cut";
  // Row 40 is 23 below the top at 17, where the arc cuts off less than half a pixel.
  const auto middle = std::find_if(bands.begin(), bands.end(), [](const PixelRect& b) { return b.y <= 40 && 40 < b.y + b.height; });
  ASSERT_NE(middle, bands.end());
  EXPECT_EQ(middle->x, 8);
  EXPECT_EQ(middle->width, 744) << "the middle row is whole";

  EXPECT_EQ(rounded_pixels({{0, 0, 30, 20}, 0}), (std::vector<PixelRect>{{0, 0, 30, 20}})) << "no radius: the rectangle";
  // 500 is brought down to 10, half of the height 20.
  EXPECT_EQ(rounded_pixels({{0, 0, 30, 20}, 500}), rounded_pixels({{0, 0, 30, 20}, 10})) << "at most half the side";
  EXPECT_TRUE(rounded_pixels({{0, 0, 0, 20}, 5}).empty());
}

}  // namespace
}  // namespace plappino::desktop
