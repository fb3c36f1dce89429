#pragma once
// The system's audio file converter, run as a child process: WAV to AAC in an
// m4a container, and m4a back to 16 kHz mono 16-bit WAV. It takes the same
// argument lists as the converter of the original platform:
//   -f m4af -d aac -b 32000 <in.wav> <out>
//   -f WAVE -d LEI16@16000 -c 1 <in> <out.wav>
// Exit status 0 means done; any other status failed. The output file exists
// only after success.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace plappino::platform {

// A conversion that has not ended by then hangs: it is ended and counts as
// failed, so no recording and no worker waits on it for ever.
inline constexpr std::chrono::milliseconds kConversionLimit = std::chrono::minutes(5);

// The converter's exit status, or a text when it could not be run at all.
Result<int> run_afconvert(const std::vector<std::string>& args,
                          std::chrono::milliseconds limit = kConversionLimit);

// Tests replace the converter (a failing or missing one, a counting one);
// an empty function restores the real one.
using ConverterBackend = std::function<Result<int>(const std::vector<std::string>& args)>;
void set_converter_backend(ConverterBackend backend);

class ScopedConverterBackend {
 public:
  explicit ScopedConverterBackend(ConverterBackend backend) {
    set_converter_backend(std::move(backend));
  }
  ~ScopedConverterBackend() { set_converter_backend({}); }
  ScopedConverterBackend(const ScopedConverterBackend&) = delete;
  ScopedConverterBackend& operator=(const ScopedConverterBackend&) = delete;
};

}  // namespace plappino::platform
