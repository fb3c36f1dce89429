#pragma once
// Semantic versions ("1.4.0", "2.0.0-beta.2+build.7") and their order:
// numbers first, a pre-release below its release, build data ignored.
#include <cstdint>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::maintenance {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// None unless `text` is a version by the semantic-versioning rules (no
// leading zeros, no leading "v").
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace plappino::maintenance
