#pragma once
// Shapes of a window in whole pixels, as the window system takes them:
// the parts that take clicks, and a rectangle with rounded corners.
#include <vector>

#include "shell/shell.h"

typedef struct _cairo_region cairo_region_t;

namespace plappino::desktop {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Each rectangle grown to the whole pixels it touches; empty ones left out.
std::vector<PixelRect> covering_pixels(const std::vector<shell::LogicalRect>& rects);
// The pixels whose centres lie inside the rounded rectangle, as bands of
// rows of equal width, top to bottom.
std::vector<PixelRect> rounded_pixels(const shell::RoundedRect& shape);
// A new region of these rectangles, for the caller to destroy.
cairo_region_t* region_of(const std::vector<PixelRect>& rects);

}  // namespace plappino::desktop
