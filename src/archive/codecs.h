#pragma once
// The text forms of the archive's keys and codes: base32 (RFC 4648 alphabet,
// no padding) and unpadded URL-safe base64 with a strict decoder.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::archive {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::span<const std::uint8_t> as_bytes(std::string_view text);
std::string_view as_text(std::span<const std::uint8_t> bytes);

// The last character carries the remaining bits at its top, zeros below.
std::string base32_encode(std::span<const std::uint8_t> bytes);

std::string encode_base64url(std::span<const std::uint8_t> bytes);
// Only the canonical unpadded form: no "=", nothing outside the alphabet, no
// length that leaves one character in the last group, no set unused bits.
std::optional<Bytes> decode_base64url_bytes(std::string_view text);

}  // namespace plappino::archive
