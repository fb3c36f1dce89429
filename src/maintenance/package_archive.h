#pragma once
// Update packages: a tar archive (ustar: folders and plain files only)
// compressed with Brotli, unpacked into a fresh folder. Nothing is written
// outside that folder: absolute names, "..", links and devices are refused.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace plappino::maintenance {

// An unpacked package larger than this is refused.
inline constexpr std::size_t kMaxUnpackedBytes = std::size_t{1} << 30;

Result<std::string> decompress_brotli(std::string_view compressed, std::size_t limit = kMaxUnpackedBytes);

// Unpacks the tar bytes into `folder`, which must exist and be empty. The
// failure texts are technical, for the log.
Result<void> unpack_tar(std::string_view tar, const std::filesystem::path& folder);

}  // namespace plappino::maintenance
