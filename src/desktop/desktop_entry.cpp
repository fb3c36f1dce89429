/*
 * Brings an install folder's menu entry up to date by building the text it should hold and
 * comparing that with the whole file. Once a write has succeeded, a second call with the same
 * paths finds them equal and writes nothing.
 */
#include "desktop/desktop_entry.h"

#include "base/whole_file.h"
#include "shell/xdg_autostart.h"
#include "store/record_store.h"

namespace plappino::desktop {

namespace fs = std::filesystem;

fs::path menu_entry_file(const fs::path& install_folder) {
  return install_folder / "share" / "applications" / "plappino.desktop";
}

std::string menu_entry(const fs::path& install_folder, const fs::path& program) {
  // Icon is a plain string value: only backslashes and line breaks would
  // need escaping, and a path with a line break is refused by the caller.
  std::string icon;
  // A folder named a\b comes out as a\\b, which a reader of the entry turns back into one
  // backslash.
  for (char c : (install_folder / "share/icons/hicolor/256x256/apps/plappino.png").string())
    icon += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "[Desktop Entry]\nType=Application\nName=Plappino\n"
         "Comment=Diktieren per Tastenkürzel, Meetings mit Protokoll\nExec=" +
         shell::exec_argument(program) + "\nIcon=" + icon + "\nTerminal=false\nCategories=Utility;AudioVideo;\n";
}

Result<bool> refresh_menu_entry(const fs::path& install_folder, const fs::path& program) {
  const fs::path file = menu_entry_file(install_folder);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  if ((install_folder.string() + program.string()).find_first_of("\r\n") != std::string::npos)
    return fail("Der Menüeintrag kann diesen Pfad nicht nennen.");
  const std::string wanted = menu_entry(install_folder, program);
  // A read that failed holds an error and equals no text, so the entry is then written as well.
  if (read_whole_file(file) == wanted) return false;
  if (!store::write_atomic(file, wanted, false)) return fail("Der Menüeintrag lässt sich nicht schreiben.");
  return true;
}

}  // namespace plappino::desktop
