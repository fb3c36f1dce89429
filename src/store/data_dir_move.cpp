#include "store/data_dir_move.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "store/paths.h"

namespace plappino::store {

namespace fs = std::filesystem;

Result<DataDirMove> move_data_dir(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return DataDirMove::nothing_to_move;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return fail(ec.message());
  // rename(2) moves the folder as one, or not at all; it also takes the
  // place of an empty folder there, but never of one holding files.
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  // "Application Support", then "Library": each only while empty.
  for (fs::path parent = from.parent_path(); parent.has_relative_path(); parent = parent.parent_path()) {
    if (parent.filename() != "Application Support" && parent.filename() != "Library") break;
    if (!fs::remove(parent, ec)) break;
  }
  return DataDirMove::moved;
}

Result<DataDirMove> move_old_data_dir() { return move_data_dir(old_data_dir(), xdg_data_dir()); }

}  // namespace plappino::store
