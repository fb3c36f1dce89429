#pragma once
// The frame list of a hang report: the frames of the captured stack that say
// something, at most 50.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace plappino::store {

struct HangFrame {
  std::optional<std::string> function = {};
  std::optional<std::string> file = {};
  std::optional<std::string> module = {};
  std::optional<std::uint32_t> line = {};

  bool operator==(const HangFrame&) const = default;
};

inline constexpr std::size_t kMaxHangFrames = 50;

// Walks resolved frames in stack order. The frames must outlive the cursor.
class HangFrameCursor {
 public:
  explicit HangFrameCursor(std::span<const HangFrame> frames) : frames_(frames) {}

 private:
  friend std::optional<HangFrame> next_hang_frame(HangFrameCursor& cursor);
  std::span<const HangFrame> frames_;
  std::size_t position_ = 0;
  std::size_t given_ = 0;
};

// The next frame that carries a function, file, module or line; none after
// the 50th such frame or at the end. Frames with none of the four are skipped.
std::optional<HangFrame> next_hang_frame(HangFrameCursor& cursor);

}  // namespace plappino::store
