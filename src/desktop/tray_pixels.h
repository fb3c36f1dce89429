#pragma once
// The tray icon for a host that takes pixels alone and draws them as they
// are (an X11 system tray): a template picture is only a shape, black on a
// transparent ground, and black vanishes on a dark panel. Such a host gets
// the shape filled light and edged dark, which reads on any panel.
#include <cstdint>
#include <span>
#include <vector>

#include "shell/shell.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace plappino::desktop {

inline constexpr std::uint32_t kShapeFill = 0xF2F2F2;
inline constexpr std::uint32_t kShapeEdge = 0x1A1A1A;

// `rgba`: width x height pixels of four bytes, rows without gaps; only the
// shape's coverage (alpha) counts. The result has the same layout.
std::vector<std::uint8_t> outlined_shape(std::span<const std::uint8_t> rgba, int width, int height);

// The picture as the pixels such a host shows (a template outlined, any
// other picture as it is); null when its PNG cannot be read. The caller owns it.
GdkPixbuf* tray_pixels(const shell::TrayPicture& picture);

}  // namespace plappino::desktop
