#pragma once
// A local update site for tests: a signing key pair made in the test,
// packages made and signed in the test, and the release document and the
// package served by a FakeServer.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_server.h"

namespace plappino::test {

// A tar archive (ustar) of plain files, compressed with Brotli.
std::string make_package(const std::vector<std::pair<std::string, std::string>>& files);
// A package of an install folder: the marker and bin/plappino.
std::string make_install_package(const std::string& program_text);

class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // Base64 of the minisign public-key file.
  std::string public_key_file() const;

  // What a signature file is made of, so tests can spoil any part.
  struct SignatureParts {
    std::string algorithm = "ED";
    std::array<std::uint8_t, 8> key_id{};
    std::string signature;  // 64 bytes
    std::string trusted_comment;
    std::string global_signature;  // 64 bytes
  };
  SignatureParts sign_parts(const std::string& data, const std::string& trusted_comment) const;
  // Base64 of the signature file made of `parts`.
  static std::string signature_file(const SignatureParts& parts);
  std::string sign(const std::string& data, const std::string& trusted_comment) const {
    return signature_file(sign_parts(data, trusted_comment));
  }
  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

 private:
  std::string ed25519(const std::string& message) const;
  struct Pkey;
  std::unique_ptr<Pkey> pkey_;
  std::array<std::uint8_t, 8> key_id_{};
};

// Serves GET /download/linux.json and the package on `server`.
struct UpdateSite {
  FakeServer& server;
  const SigningKey& key;

  // The release document {version, url, signature}; `url` defaults to the
  // server's own address of the package file.
  void publish(const std::string& version, const std::string& package, const std::string& signature_file,
               const std::string& file_name, std::optional<std::string> url = std::nullopt);
  // A correctly signed release of `package`.
  void publish_signed(const std::string& version, const std::string& package);
  static std::string file_name_of(const std::string& version);
  static std::string comment_for(const std::string& version);
};

}  // namespace plappino::test
