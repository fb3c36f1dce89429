/*
 * Decompresses an in-memory Brotli buffer into a string, letting the decoder hold its output and
 * copying it out piece by piece.
 */
#include "base/brotli.h"

#include <cstdint>

#include <brotli/decode.h>

namespace plappino {

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::size_t available_in = compressed.size();
  auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no room offered, the decoder keeps its output internally for BrotliDecoderTakeOutput.
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                           nullptr);
    std::size_t size = 0;
    const uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
    out.append(reinterpret_cast<const char*>(chunk), size);
  }
  BrotliDecoderDestroyInstance(state);
  // Truncated input ends the loop with NEEDS_MORE_INPUT, and leftover bytes mean something follows
  // the stream.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace plappino
