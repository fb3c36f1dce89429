/*
 * Decides whether a package carries a valid minisign signature, and converts to and from the
 * Base64 that wraps its inputs. Key and signature files are encoded twice: the whole file is
 * Base64 around lines that are Base64 themselves, so reading one means decode, split into lines,
 * decode a line again. The two public checks differ only in how they hash the content, from memory
 * or from a descriptor, and hand the digest to one shared routine. That routine gives the trusted
 * comment only after both signatures hold; the first failing step ends the work with its own text.
 */
#include "maintenance/minisign.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace plappino::maintenance {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end counts: what follows the prefix goes into the message of the global
// signature, and a leftover leading space would make that check fail.
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSignatureBytes = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The views point into `text`, so the decoded file must outlive them. A final newline adds no
// empty line: "a\r\nb\n" gives "a" and "b". Empty lines in between are kept and count.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// False covers an OpenSSL failure as well as a wrong signature.
bool ed25519_verify(const MinisignKey& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing; the message then has to be
  // given in one call, not piece by piece.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Gives the 64 raw digest bytes, not hex, because those bytes are the message that is signed.
Result<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1)
    return fail("blake2b unavailable");
  return std::string(reinterpret_cast<char*>(digest), size);
}

Result<std::string> blake2b512_of_file(int fd) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return fail("blake2b unavailable");
  std::vector<char> buffer(std::size_t{1} << 16);
  // Reading at an explicit offset starts at the beginning wherever the descriptor's own position
  // stands, and leaves that position alone. A short read just moves the offset on.
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("package file: " + std::string(std::strerror(errno)));
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) return fail("blake2b failed");
    offset += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return fail("blake2b failed");
  return std::string(reinterpret_cast<char*>(digest), size);
}

// Checks a signature file against the BLAKE2b-512 `digest` of the signed
// content and gives the trusted comment.
Result<std::string> verify_digest(const MinisignKey& key, std::string_view base64_signature_file,
                                  const std::string& digest) {
  std::string file = PLAPPINO_TRY(decode_base64(base64_signature_file));
  auto lines = split_lines(file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("signature file form");
  std::string raw = PLAPPINO_TRY(decode_base64(lines[1]));
  // 74 bytes: 2 of algorithm, 8 of key id, 64 of signature. This comes first because the fixed
  // offsets below rely on it.
  if (raw.size() != 2 + 8 + kSignatureBytes) return fail("signature form");
  // Only the prehashed form: the legacy one signs the whole file as it is.
  if (raw.substr(0, 2) != "ED") return fail("signature algorithm");
  if (std::memcmp(key.key_id.data(), raw.data() + 2, key.key_id.size()) != 0) return fail("signature key id");
  const std::string signature = raw.substr(10);
  if (!ed25519_verify(key, signature, digest)) return fail("signature does not match the package");
  const std::string trusted(lines[2].substr(kTrusted.size()));
  std::string global = PLAPPINO_TRY(decode_base64(lines[3]));
  // The message is the 64 signature bytes, without algorithm and key id, followed by the comment
  // without its prefix. Signing both together ties the comment to this one signature.
  if (global.size() != kSignatureBytes || !ed25519_verify(key, global, signature + trusted))
    return fail("global signature does not match");
  return trusted;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() % 4 != 0) return fail("base64 length");
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return fail("base64 characters");
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" gives n = 3, and taking off 2
  // leaves the single byte "A".
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  // EVP_EncodeBlock also writes a final zero, hence the extra byte: 1 input byte becomes 4
  // characters and needs room for 5. The resize to n drops the zero.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Result<MinisignKey> read_minisign_key(std::string_view base64_file) {
  std::string file = PLAPPINO_TRY(decode_base64(base64_file));
  auto lines = split_lines(file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail("public key file form");
  std::string raw = PLAPPINO_TRY(decode_base64(lines[1]));
  // 42 is 2 + 8 + 32. Keys carry the tag "Ed" with a small d, even though the signatures accepted
  // above carry "ED".
  if (raw.size() != 42 || raw.substr(0, 2) != "Ed") return fail("public key form");
  MinisignKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<std::string> verify_minisign(const MinisignKey& key, std::string_view base64_signature_file,
                                    std::string_view data) {
  return verify_digest(key, base64_signature_file, PLAPPINO_TRY(blake2b512(data)));
}

Result<std::string> verify_minisign_file(const MinisignKey& key, std::string_view base64_signature_file, int fd) {
  // The file is hashed to its end before the signature file is decoded, so a read failure is
  // reported ahead of a malformed signature file.
  return verify_digest(key, base64_signature_file, PLAPPINO_TRY(blake2b512_of_file(fd)));
}

}  // namespace plappino::maintenance
