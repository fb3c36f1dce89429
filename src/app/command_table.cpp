#include "app/dispatcher.h"

#include <nlohmann/json.hpp>

namespace plappino::app {

std::span<const CommandSpec> command_table() {
  // Leaked on purpose: tasks may still read it at exit.
  static const auto& table = *new std::vector<CommandSpec>{
      {"get_state", CommandKind::inline_body, {}, not_yet},
      {"save_settings", CommandKind::inline_body, {{"settings", ArgType::settings}}, not_yet},
      {"set_autostart", CommandKind::inline_body, {{"on", ArgType::boolean}}, not_yet},
      {"list_mics", CommandKind::inline_body, {}, not_yet},
      {"copy_text", CommandKind::inline_body, {{"text", ArgType::string}}, not_yet},
      {"retry_now", CommandKind::inline_body, {}, not_yet},
      {"open_help", CommandKind::inline_body, {}, not_yet},
      {"pause_hotkey", CommandKind::inline_body, {{"pause", ArgType::boolean}}, not_yet},
      {"bar_buttons", CommandKind::inline_body, {{"rects", ArgType::rects}}, not_yet},
      {"share_protocol_now", CommandKind::inline_body, {{"id", ArgType::string}}, not_yet},
      {"check_updates", CommandKind::inline_body, {}, not_yet},
      {"rename_speaker", CommandKind::inline_body, {{"id", ArgType::string}, {"label", ArgType::string}, {"name", ArgType::string}}, not_yet},
      {"ask_paste_permission", CommandKind::inline_body, {}, not_yet},
      {"use_original", CommandKind::inline_body, {}, not_yet},
      {"toggle_formulate", CommandKind::inline_body, {}, not_yet},
      {"bar_control", CommandKind::inline_body, {{"action", ArgType::string}, {"id", ArgType::optional_string}}, not_yet},
      {"toggle_meeting", CommandKind::inline_body, {}, not_yet},
      {"list_meetings", CommandKind::inline_body, {}, not_yet},
      {"get_meeting", CommandKind::inline_body, {{"id", ArgType::string}}, not_yet},
      {"delete_recording", CommandKind::inline_body, {{"id", ArgType::string}}, not_yet},
      {"retry_recording", CommandKind::inline_body, {{"id", ArgType::string}}, not_yet},
      {"keep_audio", CommandKind::inline_body, {{"id", ArgType::string}}, not_yet},
      {"export_meeting", CommandKind::inline_body, {{"id", ArgType::string}}, not_yet},
      {"share_protocol_stop", CommandKind::inline_body, {{"id", ArgType::string}}, not_yet},
      {"meeting_notice", CommandKind::inline_body, {}, not_yet},
      {"clear_history", CommandKind::inline_body, {}, not_yet},
      {"calendar_state", CommandKind::inline_body, {}, not_yet},
      {"open_archive", CommandKind::inline_body, {}, not_yet},
      {"account_skip_relogin", CommandKind::inline_body, {}, not_yet},
      {"team_archive_settings", CommandKind::inline_body, {{"shareMeetings", ArgType::boolean}, {"dictations", ArgType::boolean}, {"slackUrl", ArgType::nullable_string}}, not_yet},
      {"team_archive_forget", CommandKind::inline_body, {}, not_yet},
      {"team_archive_open_web", CommandKind::inline_body, {}, not_yet},
      {"open_konto", CommandKind::inline_body, {}, not_yet},
      {"open_neuigkeiten", CommandKind::inline_body, {}, not_yet},
      {"open_review_page", CommandKind::inline_body, {}, not_yet},
      {"open_legal", CommandKind::inline_body, {{"page", ArgType::string}}, not_yet},
      {"word_suggestions", CommandKind::task, {}, not_yet},
      {"import_dragon_words", CommandKind::task, {}, not_yet},
      {"rewrite_protocol", CommandKind::task, {{"id", ArgType::string}, {"template", ArgType::string}}, not_yet},
      {"share_protocol_to", CommandKind::task, {{"id", ArgType::string}, {"addresses", ArgType::string}}, not_yet},
      {"calendar_connect", CommandKind::task, {}, not_yet},
      {"calendar_disconnect", CommandKind::task, {}, not_yet},
      {"account_state", CommandKind::task, {}, not_yet},
      {"account_login", CommandKind::task, {{"email", ArgType::string}}, not_yet},
      {"account_verify", CommandKind::task, {{"requestId", ArgType::string}, {"code", ArgType::string}}, not_yet},
      {"account_logout", CommandKind::task, {}, not_yet},
      {"account_delete", CommandKind::task, {}, not_yet},
      {"account_google", CommandKind::task, {}, not_yet},
      {"account_microsoft", CommandKind::task, {}, not_yet},
      {"refresh_quota", CommandKind::task, {}, not_yet},
      {"team_archive_state", CommandKind::task, {}, not_yet},
      {"team_archive_enable", CommandKind::task, {}, not_yet},
      {"team_archive_join", CommandKind::task, {{"code", ArgType::string}}, not_yet},
      {"team_archive_pair", CommandKind::task, {}, not_yet},
      {"team_archive_mail", CommandKind::task, {{"on", ArgType::boolean}}, not_yet},
      {"team_archive_team_slack", CommandKind::task, {{"url", ArgType::string}}, not_yet},
      {"whats_new", CommandKind::task, {}, not_yet},
      {"send_review", CommandKind::task, {{"rating", ArgType::integer}, {"text", ArgType::string}, {"publish", ArgType::boolean}, {"name", ArgType::string}, {"role", ArgType::string}, {"city", ArgType::string}, {"email", ArgType::string}}, not_yet},
      {"send_support", CommandKind::task, {{"category", ArgType::string}, {"text", ArgType::string}, {"email", ArgType::string}}, not_yet},
  };
  return table;
}

}  // namespace plappino::app
