#include "platform/install_marker.h"

#include <string>

namespace plappino::platform {

std::optional<std::filesystem::path> find_install_folder(const std::filesystem::path& executable) {
  for (std::filesystem::path p = executable; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    // A symlinked marker does not count: the folder must be the program's own.
    if (std::filesystem::symlink_status(p / std::string(kInstallMarker), ec).type() ==
        std::filesystem::file_type::regular)
      return p;
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace plappino::platform
