#include "archive/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

#include "archive/archive_texts.h"
#include "archive/random_source.h"
#include "base/unicode.h"

namespace plappino::archive {
namespace {

constexpr std::size_t kPairIdSize = 16;
// EVP's update calls take an int length.
constexpr std::size_t kMaxChunk = INT_MAX / 2;
// AES-GCM's plaintext limit (NIST SP 800-38D): below 2^39 - 256 bits. The
// associated data's limit (2^64 bits) lies beyond any buffer.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

Result<Bytes> random_bytes(std::size_t count) {
  Bytes bytes(count);
  PLAPPINO_TRY(fill_random(bytes));
  return bytes;
}

// Runs `data` through the cipher in chunks EVP accepts, appending to `out`.
bool cipher_update(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> data, Bytes* out) {
  while (!data.empty()) {
    const auto chunk = data.first(std::min(data.size(), kMaxChunk));
    int written = 0;
    const std::size_t at = out ? out->size() : 0;
    if (out) out->resize(at + chunk.size());
    if (EVP_CipherUpdate(ctx, out ? out->data() + at : nullptr, &written, chunk.data(),
                         static_cast<int>(chunk.size())) != 1)
      return false;
    if (out) out->resize(at + static_cast<std::size_t>(written));
    data = data.subspan(chunk.size());
  }
  return true;
}

CipherContext gcm_context(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce, bool encrypt) {
  if (key.size() != kTeamKeySize) return nullptr;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), -1) != 1)
    return nullptr;
  return ctx;
}

std::string salt_for(std::string_view kind) {
  return std::string(kWrapSaltPrefix) + std::string(kind) + std::string(kWrapSaltSuffix);
}

}  // namespace

Result<Bytes> hkdf_sha256(std::span<const std::uint8_t> key, std::string_view salt, std::string_view info,
                          std::size_t length) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  if (!kdf) return fail(std::string(kEncryptFailedText));
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
  if (!ctx) return fail(std::string(kEncryptFailedText));
  char digest[] = "SHA256";
  // OpenSSL takes non-const pointers but does not write through them.
  auto octets = [](const void* data, std::size_t size, const char* name) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<void*>(data), size);
  };
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      octets(key.data(), key.size(), OSSL_KDF_PARAM_KEY),
      octets(salt.data(), salt.size(), OSSL_KDF_PARAM_SALT),
      octets(info.data(), info.size(), OSSL_KDF_PARAM_INFO),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return fail(std::string(kEncryptFailedText));
  return out;
}

Result<Bytes> new_team_key() { return random_bytes(kTeamKeySize); }

Result<std::string> new_pairing_code() { return base32_encode(PLAPPINO_TRY(random_bytes(10))); }

Result<std::string> new_recovery_key() { return base32_encode(PLAPPINO_TRY(random_bytes(20))); }

std::string group_code(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); i += 4) {
    if (i > 0) out.push_back('-');
    out.append(code.substr(i, 4));
  }
  return out;
}

std::string normalise_code(std::string_view typed) {
  std::string out;
  for (char32_t c : to_u32(typed)) {
    if (c == U'-' || is_white_space(c)) continue;
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c == U'0') c = U'O';
    else if (c == U'1') c = U'I';
    else if (c == U'8') c = U'B';
    append_utf8(out, c);
  }
  return out;
}

Result<Bytes> derive_wrapping_key(std::string_view code, std::string_view kind, std::string_view team_id) {
  return hkdf_sha256(as_bytes(code), salt_for(kind), team_id, kTeamKeySize);
}

Result<std::string> pair_id(std::string_view code, std::string_view team_id) {
  return encode_base64url(PLAPPINO_TRY(hkdf_sha256(as_bytes(code), kPairIdSalt, team_id, kPairIdSize)));
}

Bytes build_aad(std::initializer_list<std::string_view> parts) {
  Bytes aad(kAadVersion.begin(), kAadVersion.end());
  for (std::string_view part : parts) {
    aad.push_back('|');
    aad.insert(aad.end(), part.begin(), part.end());
  }
  return aad;
}

Bytes wrap_aad(std::string_view kind, std::string_view team_id, std::uint32_t key_id) {
  const std::string_view word = kind == kPairKind ? kPairKind : kRecoveryKind;
  return build_aad({word, team_id, std::to_string(key_id)});
}

Result<Bytes> encrypt_blob(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                           std::span<const std::uint8_t> aad) {
  const Bytes nonce = PLAPPINO_TRY(random_bytes(kNonceSize));
  auto ctx = gcm_context(key, nonce, true);
  if (!ctx) return fail(std::string(kInvalidKeyText));
  if (plaintext.size() > kMaxPlaintext) return fail(std::string(kEncryptFailedText));

  Bytes blob;
  blob.reserve(plaintext.size() + kBlobOverhead);
  blob.push_back(kBlobFormat);
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  int final_length = 0;
  if (!cipher_update(ctx.get(), aad, nullptr) || !cipher_update(ctx.get(), plaintext, &blob) ||
      EVP_CipherFinal_ex(ctx.get(), nullptr, &final_length) != 1)
    return fail(std::string(kEncryptFailedText));
  const std::size_t tag_at = blob.size();
  blob.resize(tag_at + kTagSize);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, blob.data() + tag_at) != 1)
    return fail(std::string(kEncryptFailedText));
  return blob;
}

Result<Bytes> decrypt_blob(std::span<const std::uint8_t> key, std::span<const std::uint8_t> blob,
                           std::span<const std::uint8_t> aad) {
  if (blob.size() < kBlobOverhead || blob[0] != kBlobFormat) return fail(std::string(kUnknownFormatText));
  const auto nonce = blob.subspan(1, kNonceSize);
  const auto ciphertext = blob.subspan(1 + kNonceSize, blob.size() - kBlobOverhead);
  const auto tag = blob.last(kTagSize);
  auto ctx = gcm_context(key, nonce, false);
  if (!ctx) return fail(std::string(kInvalidKeyText));

  Bytes plaintext;
  plaintext.reserve(ciphertext.size());
  if (!cipher_update(ctx.get(), aad, nullptr) || !cipher_update(ctx.get(), ciphertext, &plaintext))
    return fail(std::string(kMismatchText));
  Bytes expected_tag(tag.begin(), tag.end());
  int final_length = 0;
  // The final step compares the tag in constant time.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expected_tag.data()) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), nullptr, &final_length) != 1)
    return fail(std::string(kMismatchText));
  return plaintext;
}

Result<std::string> wrap_team_key(std::span<const std::uint8_t> team_key, std::string_view code,
                                  std::string_view kind, std::string_view team_id, std::uint32_t key_id) {
  const Bytes wrapping_key = PLAPPINO_TRY(derive_wrapping_key(code, kind, team_id));
  const Bytes blob = PLAPPINO_TRY(encrypt_blob(wrapping_key, team_key, wrap_aad(kind, team_id, key_id)));
  return encode_base64url(blob);
}

Result<Bytes> unwrap_team_key(std::string_view wrapped, std::string_view code, std::string_view kind,
                              std::string_view team_id, std::uint32_t key_id) {
  auto wrapping_key = derive_wrapping_key(code, kind, team_id);
  if (!wrapping_key) return fail(std::string(kInvalidKeyText));
  const Bytes blob = PLAPPINO_TRY(decode_base64url(wrapped));
  Bytes key = PLAPPINO_TRY(decrypt_blob(*wrapping_key, blob, wrap_aad(kind, team_id, key_id)));
  return check_team_key_length(std::move(key));
}

Result<Bytes> decode_base64url(std::string_view text) {
  auto bytes = decode_base64url_bytes(text);
  if (!bytes) return fail(std::string(kInvalidDataText));
  return std::move(*bytes);
}

Result<Bytes> check_team_key_length(Bytes bytes) {
  if (bytes.size() != kTeamKeySize) return fail(std::string(kInvalidKeyText));
  return bytes;
}

}  // namespace plappino::archive
