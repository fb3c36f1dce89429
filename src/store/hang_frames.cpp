/*
 * Steps through the cursor's frames, passing over blank ones; just the frames handed out count
 * towards the limit, so blank ones use up none of it.
 */
#include "store/hang_frames.h"

namespace plappino::store {

std::optional<HangFrame> next_hang_frame(HangFrameCursor& cursor) {
  if (cursor.given_ >= kMaxHangFrames) return std::nullopt;
  while (cursor.position_ < cursor.frames_.size()) {
    const HangFrame& frame = cursor.frames_[cursor.position_++];
    if (frame.function || frame.file || frame.module || frame.line) {
      ++cursor.given_;
      return frame;
    }
  }
  return std::nullopt;
}

}  // namespace plappino::store
