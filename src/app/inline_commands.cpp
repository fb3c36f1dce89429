/*
 * Answers small requests from the interface by passing each one to the audio, platform, recordings
 * or archive code, with no state kept here. A failed clipboard write becomes an error text to
 * show, while the other functions return their result directly.
 */
#include "app/inline_commands.h"

#include <nlohmann/json.hpp>

#include "app/team_archive.h"
#include "archive/membership.h"
#include "audio/input_devices.h"
#include "platform/pasteboard.h"
#include "recordings/paste.h"
#include "recordings/queue.h"
#include "store/paths.h"

namespace plappino::app {

Json list_mics() { return audio::list_mics_answer(audio::list_input_devices()); }

Result<void> copy_text_to_pasteboard(std::string_view text) {
  if (!platform::set_pasteboard_text(text)) return fail("Zwischenablage nicht erreichbar.");
  return {};
}

void retry_now(const AppHandle& app) { recordings::retry_pending_now(store::recordings_dir(), *app.core->wake); }

bool ask_paste_permission() { return recordings::prompt_accessibility(); }

std::string meeting_notice_text(const Core& core) {
  const std::string start =
      "Kurzer Hinweis: Ich nehme dieses Gespräch mit Plappino auf, damit ich hinterher ein Protokoll habe. ";
  // Archive settings that load choose the wording about the team's archive; without them the
  // notice says the recording stays on this computer.
  if (archive::load_archive_settings(app_archive_store(core))) {
    return start +
           "Transkript und Protokoll liegen verschlüsselt im Archiv meines Teams, lesen können sie nur ich und mein "
           "Team. Ist das für alle in Ordnung?";
  }
  return start + "Gespeichert wird es nur auf meinem Rechner. Ist das für alle in Ordnung?";
}

}  // namespace plappino::app
