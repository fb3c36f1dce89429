#pragma once
// Decoding of the Brotli data carried inside the executable.
#include <optional>
#include <string>
#include <string_view>

namespace plappino {

// The decompressed bytes; none when `compressed` is not one whole Brotli stream.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace plappino
