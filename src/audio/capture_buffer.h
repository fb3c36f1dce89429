#pragma once
// The mono float samples an input delivers, at the input's own rate; the
// input side appends, the recording side takes them all at once.
#include <mutex>
#include <vector>

namespace plappino::audio {

struct CaptureBuffer {
  std::mutex m;
  std::vector<float> samples;

  // Swaps the list for an empty one.
  std::vector<float> take() {
    std::vector<float> out;
    std::lock_guard lock(m);
    out.swap(samples);
    return out;
  }
};

}  // namespace plappino::audio
