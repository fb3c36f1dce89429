#pragma once
// Counters of the person's dictations that the review prompt decides on,
// kept in review.json in the data folder.
#include <cstdint>
#include <filesystem>

namespace plappino::store {

struct ReviewStats {
  std::uint64_t first_ok_at = 0;  // ms; 0 = no successful dictation yet
  std::uint32_t ok = 0;
  std::uint64_t last_error_at = 0;  // ms; 0 = no failed dictation yet
  bool last_ok = false;

  bool operator==(const ReviewStats&) const = default;
};

// Missing keys take their defaults; a missing or unreadable file gives all defaults.
ReviewStats load_review_stats(const std::filesystem::path& data_folder);
// Counts one finished dictation; a failed write is ignored.
void update_review_stats(const std::filesystem::path& data_folder, bool ok, std::uint64_t now);

}  // namespace plappino::store
