#pragma once
// The archive's cryptographic building blocks: the team key and the codes
// that carry it between computers, the wrapping of the key under a code, and
// the encrypted blob of every archive item (format byte 0x01, 12-byte nonce,
// AES-256-GCM ciphertext, 16-byte tag). No state; any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/codecs.h"
#include "base/result.h"

namespace plappino::archive {

inline constexpr std::size_t kTeamKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::uint8_t kBlobFormat = 0x01;
// Format byte, nonce and tag around the ciphertext.
inline constexpr std::size_t kBlobOverhead = 1 + kNonceSize + kTagSize;

inline constexpr std::string_view kPairKind = "pair";
inline constexpr std::string_view kRecoveryKind = "recovery";

inline constexpr std::string_view kInvalidDataText = "Ungültige Daten.";
inline constexpr std::string_view kUnknownFormatText = "Unbekanntes Format.";
inline constexpr std::string_view kInvalidKeyText = "Schlüssel ungültig.";
inline constexpr std::string_view kEncryptFailedText = "Verschlüsseln ging nicht.";
inline constexpr std::string_view kMismatchText = "Passt nicht.";

// 32 random bytes.
Result<Bytes> new_team_key();
// 10 random bytes in base32: 16 characters.
Result<std::string> new_pairing_code();
// 20 random bytes in base32: 32 characters.
Result<std::string> new_recovery_key();

// Groups of four joined by "-" ("ABCD-EFGH-IJ").
std::string group_code(std::string_view code);
// A typed code in normal form: Unicode white space and "-" dropped, ASCII
// letters upper-cased, then 0, 1, 8 read as O, I, B. Never fails and checks
// neither alphabet nor length.
std::string normalise_code(std::string_view typed);

// HKDF (RFC 5869) with SHA-256, extract and expand.
Result<Bytes> hkdf_sha256(std::span<const std::uint8_t> key, std::string_view salt, std::string_view info,
                          std::size_t length);
// HKDF-SHA-256 with a salt of the kind word, the code as key material and the
// team id as info.
Result<Bytes> derive_wrapping_key(std::string_view code, std::string_view kind, std::string_view team_id);
// 16 bytes by HKDF-SHA-256 from the code and team id, as base64url (22 characters).
Result<std::string> pair_id(std::string_view code, std::string_view team_id);

// The version text, then "|" and the part for each part.
Bytes build_aad(std::initializer_list<std::string_view> parts);
// "pair" for exactly that kind, "recovery" for any other.
Bytes wrap_aad(std::string_view kind, std::string_view team_id, std::uint32_t key_id);

Result<Bytes> encrypt_blob(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                           std::span<const std::uint8_t> aad);
// The plaintext of a blob: "Unbekanntes Format." for a short blob or another
// format byte, "Schlüssel ungültig.", "Passt nicht." when the tag does not
// match (compared in constant time).
Result<Bytes> decrypt_blob(std::span<const std::uint8_t> key, std::span<const std::uint8_t> blob,
                           std::span<const std::uint8_t> aad);

// The team key wrapped under `code`, as base64url text (82 characters).
Result<std::string> wrap_team_key(std::span<const std::uint8_t> team_key, std::string_view code,
                                  std::string_view kind, std::string_view team_id, std::uint32_t key_id);
Result<Bytes> unwrap_team_key(std::string_view wrapped, std::string_view code, std::string_view kind,
                              std::string_view team_id, std::uint32_t key_id);

// "Ungültige Daten." for anything but the canonical unpadded form.
Result<Bytes> decode_base64url(std::string_view text);
Result<Bytes> check_team_key_length(Bytes bytes);

}  // namespace plappino::archive
