#pragma once
// Signatures of update packages in the minisign format, checked with
// OpenSSL: Ed25519 over the BLAKE2b-512 hash of the file (algorithm "ED"
// only), and the global signature over the signature and its trusted
// comment, so the comment cannot be changed either.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace plappino::maintenance {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Standard Base64 (padding required); fails on anything else.
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The key from Base64 of a public-key file: an untrusted comment line and
// the key line (Base64 of "Ed", the key id and the 32-byte key).
Result<MinisignKey> read_minisign_key(std::string_view base64_file);

// Checks `data` against Base64 of a signature file (untrusted comment,
// signature, trusted comment, global signature) and gives the trusted
// comment. The failure texts are technical, for the log.
Result<std::string> verify_minisign(const MinisignKey& key, std::string_view base64_signature_file,
                                    std::string_view data);
// The same for the whole content of an open file, read piece by piece, so
// a large package never has to be in memory.
Result<std::string> verify_minisign_file(const MinisignKey& key, std::string_view base64_signature_file, int fd);

}  // namespace plappino::maintenance
