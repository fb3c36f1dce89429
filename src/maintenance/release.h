#pragma once
// The release document of an update site and the addresses around it.
#include <optional>
#include <string>
#include <string_view>

namespace plappino::maintenance {

// The platform a release is asked for.
struct UpdateTarget {
  std::string current_version;
  std::string target;       // "linux"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // "tar.br"
};

// {version, url, signature}: the signature is Base64 of the package's
// minisign signature file. Other members are ignored.
struct Release {
  std::string version;
  std::string url;
  std::string signature;
  bool operator==(const Release&) const = default;
};

std::optional<Release> read_release(std::string_view text);

// Fills the template's variables, first their percent-encoded forms, then
// the plain ones.
std::string fill_update_address(std::string_view address_template, const UpdateTarget& target);

// A package may come only over https, or over plain http from this
// computer itself (a local update site).
bool allowed_package_address(std::string_view url);

// The last segment of the address's path ("plappino-1.4.0-linux-x86_64.tar.br").
std::string package_file_name(std::string_view url);

}  // namespace plappino::maintenance
