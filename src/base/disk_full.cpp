/*
 * Recognises a full disk by comparing an error text with the system's own messages for ENOSPC and
 * EDQUOT.
 */
#include "base/disk_full.h"

#include <cerrno>
#include <system_error>

namespace plappino {

bool is_disk_full_text(std::string_view system_text) {
  // The match is exact, so a text with a prefix such as a path does not count.
  for (const int code : {ENOSPC, EDQUOT})
    if (system_text == std::generic_category().message(code)) return true;
  return false;
}

std::string file_error_text(std::string_view system_text, std::string_view otherwise) {
  return std::string(is_disk_full_text(system_text) ? kDiskFullText : otherwise);
}

}  // namespace plappino
