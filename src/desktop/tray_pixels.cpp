/*
 * Turns a tray picture's PNG into a pixbuf. A picture that is no template is handed back as
 * decoded. A template's rows are packed without gaps, outlined_shape works out fill and edge from
 * their alpha alone, and the outcome is wrapped in a new pixbuf. Nothing is kept between calls.
 */
#include "desktop/tray_pixels.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace plappino::desktop {
namespace {

// Two pixels of edge: still one at the half size most panels draw.
constexpr int kEdgeRadius = 2;

std::uint8_t channel(std::uint32_t rgb, int shift) { return static_cast<std::uint8_t>(rgb >> shift & 0xFF); }

GdkPixbuf* decode_png(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  // Closed even after a failed write, as a loader must be before its last reference goes; both
  // calls have to succeed.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixels = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // With four channels of eight bits whatever the file held.
  GdkPixbuf* rgba = pixels ? gdk_pixbuf_add_alpha(pixels, FALSE, 0, 0, 0) : nullptr;
  // The loader owns the pixbuf it gave out; `rgba` is a copy and outlives it.
  g_object_unref(loader);
  return rgba;
}

}  // namespace

std::vector<std::uint8_t> outlined_shape(std::span<const std::uint8_t> rgba, int width, int height) {
  const auto alpha = [&](int x, int y) -> int {
    return rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 + 3];
  };
  // Apart from the input, as later pixels still read their neighbours' original alpha.
  std::vector<std::uint8_t> out(rgba.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int fill = alpha(x, y);
      // The edge covers what lies within its radius of the shape.
      int edge = fill;
      for (int dy = -kEdgeRadius; dy <= kEdgeRadius; ++dy)
        for (int dx = -kEdgeRadius; dx <= kEdgeRadius; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          // For radius 2 the limit is 5: offset (2, 1) counts, (2, 2) with its 8 does not, so the
          // edge has rounded corners.
          if (dx * dx + dy * dy > kEdgeRadius * kEdgeRadius + 1 || nx < 0 || ny < 0 || nx >= width || ny >= height)
            continue;
          edge = std::max(edge, alpha(nx, ny));
        }
      // The fill laid over the edge.
      const int edge_part = edge * (255 - fill) / 255;
      const int total = fill + edge_part;
      std::uint8_t* pixel = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x)) * 4];
      // Stays zero as allocated; the colour below divides by the total.
      if (total == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        // Weighted by coverage, not premultiplied: fill 128 over edge 255 gives edge_part 127 and
        // total 255, so red is (242 * 128 + 26 * 127) / 255 = 134.
        pixel[c] = static_cast<std::uint8_t>((channel(kShapeFill, shift) * fill + channel(kShapeEdge, shift) * edge_part) /
                                             total);
      }
      pixel[3] = static_cast<std::uint8_t>(total);
    }
  }
  return out;
}

GdkPixbuf* tray_pixels(const shell::TrayPicture& picture) {
  GdkPixbuf* pixels = decode_png(picture.png);
  if (!pixels || !picture.is_template) return pixels;
  const int width = gdk_pixbuf_get_width(pixels);
  const int height = gdk_pixbuf_get_height(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* rows = gdk_pixbuf_read_pixels(pixels);
  // A pixbuf's rows may be padded up to the stride, so they are copied one by one.
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y)
    std::memcpy(&packed[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4],
                rows + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
  g_object_unref(pixels);
  const std::vector<std::uint8_t> outlined = outlined_shape(packed, width, height);
  // Copies the data; the pixbuf then holds its own reference to the bytes.
  GBytes* bytes = g_bytes_new(outlined.data(), outlined.size());
  GdkPixbuf* result = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  return result;
}

}  // namespace plappino::desktop
