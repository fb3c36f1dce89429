#pragma once
// A file operation that failed for want of room says so in the program's
// own words. The failure reaches the callers as the system's description
// (a Result's text), which is all that tells a full disk from other faults.
#include <string>
#include <string_view>

namespace plappino {

inline constexpr std::string_view kDiskFullText = "Kein Speicherplatz mehr.";

// Whether `system_text`, the system's description of a failed file
// operation, means the disk (or the person's quota on it) is full.
bool is_disk_full_text(std::string_view system_text);

// What the person reads for the failed file operation: `kDiskFullText` for
// a full disk, `otherwise` for anything else.
std::string file_error_text(std::string_view system_text, std::string_view otherwise);

}  // namespace plappino
