#pragma once
// The fixed texts that enter the archive's key derivations and associated
// data. Every reader of the team archive (every installation of this program
// and the team's web archive) must use exactly these bytes: changing one makes
// every wrapped key and every stored item unreadable.
#include <string_view>

namespace plappino::archive {

// Opens all associated data (19 ASCII characters).
inline constexpr std::string_view kAadVersion = "plappino-archive-v1";
// The wrapping-key salt is prefix + kind word + suffix (17 and 4 characters).
inline constexpr std::string_view kWrapSaltPrefix = "plappino-wrapkey:";
inline constexpr std::string_view kWrapSaltSuffix = ":v01";
// The salt of the pair id, the same for every team (24 characters).
inline constexpr std::string_view kPairIdSalt = "plappino-archive-pair-id";

static_assert(kAadVersion.size() == 19);
static_assert(kWrapSaltPrefix.size() == 17 && kWrapSaltSuffix.size() == 4);
static_assert(kPairIdSalt.size() == 24);

}  // namespace plappino::archive
