/*
 * Works out where the data lies and finds a recording's folder by its id. An existing old folder
 * wins over the XDG one, and the choice is made anew on each call.
 */
#include "store/paths.h"

#include <cstdlib>
#include <system_error>

namespace plappino::store {

namespace {

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

}  // namespace

std::filesystem::path data_dir() {
  auto old = old_data_dir();
  // With an error code a failed check does not throw; it counts as no folder.
  std::error_code ec;
  if (std::filesystem::is_directory(old, ec)) return old;
  return xdg_data_dir();
}

std::filesystem::path xdg_data_dir() {
  // An empty or relative value is ignored, and the default below the home folder applies.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "plappino";
  return home_dir() / ".local" / "share" / "plappino";
}

std::filesystem::path old_data_dir() { return home_dir() / "Library" / "Application Support" / kBundleIdentifier; }

std::filesystem::path recordings_dir() { return data_dir() / "recordings"; }

bool is_valid_recording_id(std::string_view id) {
  // An empty id would lead to the recordings folder itself.
  if (id.empty()) return false;
  for (char c : id) {
    bool ascii_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!ascii_letter && !digit && c != '-') return false;
  }
  return true;
}

Result<std::filesystem::path> find_recording_dir(const std::filesystem::path& recordings, std::string_view id) {
  // Must precede the join: an id such as ".." would climb out, and an absolute path would replace
  // the recordings folder altogether.
  if (!is_valid_recording_id(id)) return fail("Gibt es nicht.");
  auto dir = recordings / id;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return fail("Gibt es nicht.");
  return dir;
}

Result<std::filesystem::path> recording_dir(std::string_view id) { return find_recording_dir(recordings_dir(), id); }

}  // namespace plappino::store
