/*
 * Turns the limits a desktop reports into notices for the person. A fixed table gives each limit
 * its wording; follow_desktop_limit records in the shared state which limits hold, writes changes
 * to standard error and signals the main window. The window's list is built separately by
 * desktop_notices_view from the limits passed to it.
 */
#include "app/desktop_notices.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plappino::app {
namespace {

// The views point at string literals, so they stay valid for the whole run.
struct DesktopNotice {
  shell::DesktopLimit limit;
  std::string_view id;
  std::string_view title;
  std::string_view text;
  // Said on standard error when the limit passes.
  std::string_view passed;
};

// The entries with an empty last field are withdrawn without a line on standard error; the page
// still gets its event.
constexpr DesktopNotice kNotices[] = {
    {shell::DesktopLimit::no_tray_area, "tray", "Kein Plappino-Symbol in der Leiste",
     "Dieser Desktop zeigt keine Statussymbole, darum fehlt Plappinos Symbol mit seinem Menü. Das Fenster holst du "
     "zurück, indem du Plappino noch einmal startest; beenden kannst du Plappino mit Strg+Q in diesem Fenster. Unter "
     "GNOME bringt die Erweiterung „AppIndicator“ das Symbol zurück.",
     "Das Plappino-Symbol ist jetzt in der Leiste."},
    {shell::DesktopLimit::keys_reach_x11_only, "wayland", "Wayland-Sitzung",
     "Plappinos Tastenkürzel und das Eintippen des Textes erreichen hier nur Programme, die über X11 (XWayland) "
     "laufen. Wählst du bei der Anmeldung eine X11-Sitzung, wirkt Plappino in allen Programmen.",
     {}},
    {shell::DesktopLimit::no_x11, "no-x11", "Wayland-Sitzung ohne X11",
     "Diese Sitzung hat kein X11 (XWayland). Plappinos Tastenkürzel und das Einfügen des Textes gehen nur über X11, "
     "darum kannst du hier nicht diktieren. Schalte XWayland in deinem Desktop ein oder wähle bei der Anmeldung eine "
     "X11-Sitzung. Meetings nimmst du auch so auf: über das Plappino-Symbol oder den Reiter „Meetings“ in diesem "
     "Fenster.",
     {}},
};

// Gives a pointer into the static table, or null for a limit that has no entry.
const DesktopNotice* notice_of(shell::DesktopLimit limit) {
  const auto* found = std::find_if(std::begin(kNotices), std::end(kNotices),
                                   [limit](const DesktopNotice& notice) { return notice.limit == limit; });
  return found == std::end(kNotices) ? nullptr : found;
}

}  // namespace

void follow_desktop_limit(const AppHandle& app, shell::DesktopLimit limit, bool holds) {
  const DesktopNotice* notice = notice_of(limit);
  if (!notice) return;
  {
    auto state = app.core->state.lock();
    auto& told = state->desktop_limits;
    const auto found = std::find(told.begin(), told.end(), limit);
    // Goes on only when the report differs from the record: true for a limit already listed, or
    // false for one not listed, ends here. Past this point a false report has a valid iterator to
    // erase.
    if (holds == (found != told.end())) return;
    if (holds)
      told.push_back(limit);
    else
      told.erase(found);
  }
  // The state's lock ended with the block above, so output and the event happen without it. The
  // sizes are passed because a string_view need not end in a null character.
  if (holds)
    std::fprintf(stderr, "Plappino: %.*s. %.*s\n", static_cast<int>(notice->title.size()), notice->title.data(),
                 static_cast<int>(notice->text.size()), notice->text.data());
  else if (!notice->passed.empty())
    std::fprintf(stderr, "Plappino: %.*s\n", static_cast<int>(notice->passed.size()), notice->passed.data());
  (void)app.shell->emit_to(shell::kMainWindow, "changed");
}

Json desktop_notices_view(const std::vector<shell::DesktopLimit>& limits) {
  Json list = Json::array();
  // Keeps the order of the given limits and skips those without a table entry; no limits give an
  // empty array, not null.
  for (const auto limit : limits)
    if (const DesktopNotice* notice = notice_of(limit))
      list.push_back({{"id", notice->id}, {"title", notice->title}, {"text", notice->text}});
  return list;
}

}  // namespace plappino::app
