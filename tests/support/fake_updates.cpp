/*
 * Builds a software release in memory and serves it through a `FakeServer`: a tar archive
 * compressed with Brotli, a new Ed25519 key pair, and key and signature texts in minisign's
 * layout. publish_signed() runs the whole path: the package bytes are hashed and signed, the
 * signature is encoded as text, and publish() puts that text into the JSON release document beside
 * the package's address. The signer's key id goes into both the public key and the signature,
 * which ties the two together.
 */
#include "support/fake_updates.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

#include "maintenance/install_folder.h"
#include "maintenance/minisign.h"

namespace plappino::test {
namespace {

// Writes size - 1 zero-padded octal digits and a closing NUL: 0644 in a field of 8 becomes
// "0000644".
void put_octal(char* field, std::size_t size, std::uint64_t value) {
  std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1), static_cast<unsigned long long>(value));
}

// Fills one 512-byte ustar header; bytes not set here stay NUL. A name is cut at 100 bytes, the
// width of the name field.
std::string tar_header(const std::string& name, std::size_t size, char type, unsigned mode) {
  std::string h(512, '\0');
  std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  put_octal(h.data() + 100, 8, mode);
  put_octal(h.data() + 108, 8, 0);
  put_octal(h.data() + 116, 8, 0);
  put_octal(h.data() + 124, 12, size);
  put_octal(h.data() + 136, 12, 0);
  h[156] = type;
  // Six bytes take in the NUL after "ustar", which belongs to the magic; the version "00" follows
  // it.
  std::memcpy(h.data() + 257, "ustar", 6);
  h[263] = '0', h[264] = '0';
  // The checksum is defined with its own field read as eight spaces, so they must be in place
  // before the sum is taken.
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  // Six digits and a NUL replace seven of the spaces; the eighth byte stays a space.
  std::snprintf(h.data() + 148, 8, "%06o", sum);
  return h;
}

}  // namespace

std::string make_package(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string tar;
  for (const auto& [name, content] : files) {
    // A trailing slash makes the entry a folder of size 0. Its content must be empty, since it is
    // appended whatever the header says.
    const bool folder = name.ends_with('/');
    tar += tar_header(name, folder ? 0 : content.size(), folder ? '5' : '0', name.starts_with("bin/") ? 0755 : 0644);
    tar += content;
    // Pads to the next 512-byte block: 700 bytes get 324 more. The outer modulo keeps empty or
    // exactly full content from gaining a whole block.
    tar.append((512 - content.size() % 512) % 512, '\0');
  }
  // Two blocks of zeros mark the end of a tar archive.
  tar.append(1024, '\0');
  std::string out(BrotliEncoderMaxCompressedSize(tar.size()), '\0');
  // `size` goes in as the room available and comes back as the compressed length, to which `out`
  // is then cut.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, tar.size(),
                             reinterpret_cast<const std::uint8_t*>(tar.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli");
  out.resize(size);
  return out;
}

std::string make_install_package(const std::string& program_text) {
  return make_package({{std::string(maintenance::kInstallMarker), "plappino\n"},
                       {"bin/", ""},
                       {std::string(maintenance::kInstalledExecutable), program_text}});
}

// Owns the OpenSSL key. Freeing a null key does nothing, so a constructor that throws before the
// key is made still cleans up.
struct SigningKey::Pkey {
  EVP_PKEY* key = nullptr;
  ~Pkey() { EVP_PKEY_free(key); }
};

SigningKey::SigningKey() : pkey_(std::make_unique<Pkey>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &pkey_->key) != 1)
    throw std::runtime_error("keygen");
  EVP_PKEY_CTX_free(ctx);
  RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
}

// Defaulted here because the unique_ptr can only delete `Pkey` where the type is complete.
SigningKey::~SigningKey() = default;

// Encodes twice: "Ed", 8 id bytes and 32 key bytes make a 42-byte line in Base64, and the file
// text holding that line is encoded again as a whole.
std::string SigningKey::public_key_file() const {
  unsigned char raw[32];
  std::size_t size = sizeof raw;
  EVP_PKEY_get_raw_public_key(pkey_->key, raw, &size);
  std::string line = "Ed" + std::string(key_id_.begin(), key_id_.end()) + std::string(reinterpret_cast<char*>(raw), 32);
  return maintenance::encode_base64("untrusted comment: minisign public key\n" + maintenance::encode_base64(line) +
                                    "\n");
}

// Ed25519 takes no separate digest and signs the message in one call, hence the null digest and no
// update step.
std::string SigningKey::ed25519(const std::string& message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  std::size_t size = sizeof sig;
  if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey_->key) != 1 ||
      EVP_DigestSign(ctx, sig, &size, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    throw std::runtime_error("sign");
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(sig), size);
}

// Signs the 64-byte BLAKE2b digest of the data, which is what the algorithm "ED" stands for in
// minisign. The global signature covers the raw signature followed by the trusted comment, so
// changing either afterwards breaks it.
SigningKey::SignatureParts SigningKey::sign_parts(const std::string& data, const std::string& trusted_comment) const {
  unsigned char digest[64];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr);
  SignatureParts parts;
  parts.key_id = key_id_;
  parts.signature = ed25519(std::string(reinterpret_cast<char*>(digest), size));
  parts.trusted_comment = trusted_comment;
  parts.global_signature = ed25519(parts.signature + trusted_comment);
  return parts;
}

// Joins the parts without checking them, so altered ones reach the text as they are.
std::string SigningKey::signature_file(const SignatureParts& parts) {
  std::string line = parts.algorithm + std::string(parts.key_id.begin(), parts.key_id.end()) + parts.signature;
  return maintenance::encode_base64("untrusted comment: signature from minisign secret key\n" +
                                    maintenance::encode_base64(line) + "\ntrusted comment: " + parts.trusted_comment +
                                    "\n" + maintenance::encode_base64(parts.global_signature) + "\n");
}

// The values go into the JSON unescaped, so they must hold no quotes or backslashes. A given `url`
// changes only the address in the document; the package is still served under `file_name`.
void UpdateSite::publish(const std::string& version, const std::string& package, const std::string& signature_file,
                         const std::string& file_name, std::optional<std::string> url) {
  const std::string address = url.value_or(server.base() + "/packages/" + file_name);
  server.answer("GET", "/download/linux.json",
                json_answer(200, "{\"version\":\"" + version + "\",\"url\":\"" + address + "\",\"signature\":\"" +
                                     signature_file + "\"}"));
  server.answer("GET", "/packages/" + file_name,
                FakeAnswer{.status = 200, .body = package, .content_type = "application/octet-stream"});
}

void UpdateSite::publish_signed(const std::string& version, const std::string& package) {
  publish(version, package, key.sign(package, comment_for(version)), file_name_of(version));
}

std::string UpdateSite::file_name_of(const std::string& version) {
  return "plappino-" + version + "-linux-x86_64.tar.br";
}

std::string UpdateSite::comment_for(const std::string& version) {
  return "timestamp:1765000000\tfile:" + file_name_of(version) + "\tversion:" + version;
}

}  // namespace plappino::test
