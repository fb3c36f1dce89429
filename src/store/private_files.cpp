#include "store/private_files.h"

#include "base/file_mask.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOpenToOthers = fs::perms::group_all | fs::perms::others_all;

// `status` and `link` agree: the status of the link itself with nofollow.
void make_private(const fs::path& path, const fs::file_status& status, fs::perm_options link) {
  if (fs::is_symlink(status) || (status.permissions() & kOpenToOthers) == fs::perms::none) return;
  std::error_code ignored;
  fs::permissions(path, kOpenToOthers, fs::perm_options::remove | link, ignored);
}

}  // namespace

void keep_new_files_private() { narrow_file_mask(077); }

void tighten_data_folder(const fs::path& data_folder) {
  std::error_code ec;
  // The folder itself may be a link the person made to keep the data
  // elsewhere; what lies inside it is never followed.
  if (!fs::is_directory(data_folder, ec)) return;
  make_private(data_folder, fs::status(data_folder, ec), fs::perm_options{});
  fs::recursive_directory_iterator walk(data_folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    std::error_code status_ec;
    const fs::file_status status = walk->symlink_status(status_ec);
    if (!status_ec) make_private(walk->path(), status, fs::perm_options::nofollow);
  }
}

}  // namespace plappino::store
