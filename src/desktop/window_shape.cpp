/*
 * Turns fractional rectangles into whole-pixel ones and those into a cairo region. Rounded shapes
 * are first grown to whole pixels by covering_pixels, then cut row by row, so the corners are
 * measured on the grown bounds.
 */
#include "desktop/window_shape.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace plappino::desktop {
namespace {

// Far beyond any screen; keeps the conversions to int defined.
constexpr double kLimit = 1 << 20;

int pixel_floor(double v) { return static_cast<int>(std::floor(std::clamp(v, -kLimit, kLimit))); }
int pixel_ceil(double v) { return static_cast<int>(std::ceil(std::clamp(v, -kLimit, kLimit))); }

}  // namespace

std::vector<PixelRect> covering_pixels(const std::vector<shell::LogicalRect>& rects) {
  std::vector<PixelRect> out;
  for (const auto& r : rects) {
    const int left = pixel_floor(r.x);
    const int top = pixel_floor(r.y);
    const int right = pixel_ceil(r.x + r.width);
    const int bottom = pixel_ceil(r.y + r.height);
    if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
  }
  return out;
}

std::vector<PixelRect> rounded_pixels(const shell::RoundedRect& shape) {
  const auto bounds = covering_pixels({shape.rect});
  if (bounds.empty()) return {};
  const auto [left, top, width, height] = bounds.front();
  // At most half the shorter side, so that opposite corners never overlap.
  const double radius = std::clamp(shape.radius, 0.0, std::min(width, height) / 2.0);
  std::vector<PixelRect> out;
  for (int row = 0; row < height; ++row) {
    // How far the row's centre is from the nearer of the top and bottom edges.
    const double from_edge = std::min(row, height - 1 - row) + 0.5;
    int inset = 0;
    if (from_edge < radius) {
      const double rise = radius - from_edge;
      // The arc starts radius - sqrt(radius² - rise²) from the side, and a pixel counts from its
      // centre, hence the 0.5. Height 46, radius 23, top row: rise 22.5, 23 - 4.77 - 0.5 = 17.73,
      // inset 18.
      inset = std::max(0, static_cast<int>(std::ceil(radius - std::sqrt(radius * radius - rise * rise) - 0.5)));
    }
    const PixelRect band{left + inset, top + row, width - 2 * inset, 1};
    if (band.width <= 0) continue;
    // A row just like the band above lengthens it, so the straight middle becomes one rectangle.
    if (!out.empty() && out.back().x == band.x && out.back().width == band.width &&
        out.back().y + out.back().height == band.y) {
      ++out.back().height;
    } else {
      out.push_back(band);
    }
  }
  return out;
}

cairo_region_t* region_of(const std::vector<PixelRect>& rects) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : rects) {
    const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  return region;
}

}  // namespace plappino::desktop
