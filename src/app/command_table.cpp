/*
 * Maps the names the page sends to the functions that carry them out, and does no more work of its
 * own than converting arguments and answers. The dispatcher finds an entry by name; its body gets
 * the AppHandle and the arguments, calls one function of the app, archive or recordings code and
 * gives back a Result<Json>. The entry's kind decides where the body runs: an inline body where
 * the call arrives, a task through the runtime, so that slow work leaves the windows free. The
 * table is built at the first call and not changed afterwards, so the entries hold no state
 * between calls.
 */
#include "app/dispatcher.h"

#include <nlohmann/json.hpp>

#include "app/account_commands.h"
#include "app/bar.h"
#include "app/bar_actions.h"
#include "app/calendar_commands.h"
#include "app/inline_commands.h"
#include "app/maintenance.h"
#include "app/meeting_commands.h"
#include "app/meeting_control.h"
#include "app/meeting_detail.h"
#include "app/meeting_sharing.h"
#include "app/settings_commands.h"
#include "app/shortcut.h"
#include "app/speaker_commands.h"
#include "app/sign_in.h"
#include "app/team_archive.h"
#include "app/use_original.h"
#include "app/view_state.h"
#include "app/window_commands.h"
#include "app/word_commands.h"
#include "base/clock.h"
#include "recordings/owed_history.h"
#include "recordings/recordings_store.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

// Turns a result that has no value into a command's answer: success becomes JSON null, an error
// goes on with its own text. Its return type also lets a lambda that ends in null_or leave out "->
// Result<Json>". A body that ends in a bare nullptr has to spell the type out, or the compiler
// would deduce nullptr_t.
Result<Json> null_or(const Result<void>& done) {
  if (!done) return fail(done.error());
  return nullptr;
}

}  // namespace

// An entry is the name, the kind, the arguments with their types, and the body. The argument names
// stand twice, once in the list and once as the string the body reads, and the compiler does not
// compare them: a renamed argument has to change in both places and in the page. Choose the kind
// by what the body may wait for. A command that asks the archive server or opens a page is a task
// here; one that answers from state at hand is inline. A task is also counted by CommandTaskScope
// while it runs, which holds back a quiet update.
std::span<const CommandSpec> command_table() {
  // Leaked on purpose: tasks may still read it at exit. A command that
  // starts the opener is a task: the wait for the opener's verdict would
  // hold the main thread, and with it every window, the bar and the tray.
  static const auto& table = *new std::vector<CommandSpec>{
      {"get_state", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { return get_state(app); }},
      {"save_settings", CommandKind::inline_body, {{"settings", ArgType::settings}},
       [](const AppHandle& app, const CommandArgs& args) { return null_or(save_settings(app, args.settings("settings"))); }},
      {"set_autostart", CommandKind::inline_body, {{"on", ArgType::boolean}},
       [](const AppHandle& app, const CommandArgs& args) -> Result<Json> { return Json(PLAPPINO_TRY(set_autostart(app, args.flag("on")))); }},
      {"list_mics", CommandKind::inline_body, {},
       [](const AppHandle&, const CommandArgs&) -> Result<Json> { return list_mics(); }},
      {"copy_text", CommandKind::inline_body, {{"text", ArgType::string}},
       [](const AppHandle&, const CommandArgs& args) { return null_or(copy_text_to_pasteboard(args.text("text"))); }},
      {"retry_now", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { retry_now(app); return nullptr; }},
      {"open_help", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return null_or(open_help(app)); }},
      {"pause_hotkey", CommandKind::inline_body, {{"pause", ArgType::boolean}},
       [](const AppHandle& app, const CommandArgs& args) -> Result<Json> { pause_hotkey(app, args.flag("pause")); return nullptr; }},
      {"bar_buttons", CommandKind::inline_body,
       {{"state", ArgType::integer}, {"rects", ArgType::rects}, {"pill", ArgType::rounded_rect}},
       [](const AppHandle& app, const CommandArgs& args) -> Result<Json> {
         // The page sends back the number of the bar state it has drawn, so the layout can be
         // matched to that state. commands_test.cpp takes it from the "number" of the last event
         // the bar emitted. The rects are where the bar takes clicks, the pill is the shape that
         // is drawn; the two are passed apart because they need not cover the same area.
         take_bar_layout(app, static_cast<std::uint64_t>(args.integer("state")), args.rects("rects"),
                         args.rounded_rect("pill"));
         return nullptr;
       }},
      {"share_protocol_now", CommandKind::inline_body, {{"id", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) { return null_or(share_protocol_now(app, args.text("id"))); }},
      {"check_updates", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> {
         // The null below carries no result of the check; it only tells the page that the call
         // went through.
         check_updates(app);
         return Json(nullptr);
       }},
      {"rename_speaker", CommandKind::inline_body, {{"id", ArgType::string}, {"label", ArgType::string}, {"name", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) {
         // Three strings in a row, so a swap would still compile: the label is the one the
         // transcript uses, the name is what the person chose. In names.json the pair looks like
         // "Sprecher 1" and "Anna".
         return null_or(rename_speaker(app, args.text("id"), args.text("label"), args.text("name")));
       }},
      {"ask_paste_permission", CommandKind::inline_body, {},
       [](const AppHandle&, const CommandArgs&) -> Result<Json> { return ask_paste_permission(); }},
      {"use_original", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { use_original(app); return nullptr; }},
      {"toggle_formulate", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { toggle_formulate(app); return nullptr; }},
      {"bar_control", CommandKind::inline_body, {{"action", ArgType::string}, {"id", ArgType::optional_string}},
       [](const AppHandle& app, const CommandArgs& args) -> Result<Json> { bar_action(app, args.text("action"), args.optional_text("id")); return nullptr; }},
      {"toggle_meeting", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { return Json(PLAPPINO_TRY(toggle_meeting(app))); }},
      {"list_meetings", CommandKind::inline_body, {},
       [](const AppHandle&, const CommandArgs&) -> Result<Json> { return list_meetings(); }},
      {"get_meeting", CommandKind::inline_body, {{"id", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) { return get_meeting(app, args.text("id")); }},
      {"delete_recording", CommandKind::inline_body, {{"id", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) { return null_or(delete_recording(app, args.text("id"))); }},
      {"retry_recording", CommandKind::inline_body, {{"id", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) { return null_or(retry_recording(app, args.text("id"))); }},
      {"keep_audio", CommandKind::task, {{"id", ArgType::string}},
       [](const AppHandle&, const CommandArgs& args) -> Result<Json> { return Json(PLAPPINO_TRY(keep_audio(args.text("id")))); }},
      {"export_meeting", CommandKind::task, {{"id", ArgType::string}},
       [](const AppHandle&, const CommandArgs& args) -> Result<Json> { return Json(PLAPPINO_TRY(export_meeting(args.text("id")))); }},
      {"share_protocol_stop", CommandKind::inline_body, {{"id", ArgType::string}},
       [](const AppHandle&, const CommandArgs& args) { return null_or(share_protocol_stop(args.text("id"))); }},
      {"meeting_notice", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { return meeting_notice_text(*app.core); }},
      // A task: it reads every recording's record for the history entries they still owe.
      {"clear_history", CommandKind::task, {},
       [](const AppHandle&, const CommandArgs&) {
         // Asked for once, so that the history and the folder of file dictations below lie under
         // the same data folder.
         const std::filesystem::path data = store::data_dir();
         // Both places that can hold a recording with an entry still owed. A folder left out here
         // would keep its mark, and the cleared text could come back into the history later.
         const std::filesystem::path folders[] = {store::recordings_dir(), data / recordings::kFileDictationFolder};
         return null_or(recordings::clear_history_and_owed(data, folders));
       }},
      {"calendar_state", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { return calendar_state(app); }},
      {"open_archive", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return null_or(open_archive(app)); }},
      {"account_skip_relogin", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { account_skip_relogin(app); return nullptr; }},
      {"team_archive_settings", CommandKind::inline_body, {{"shareMeetings", ArgType::boolean}, {"dictations", ArgType::boolean}, {"slackUrl", ArgType::nullable_string}},
       [](const AppHandle& app, const CommandArgs& args) {
         // The page sends both switches and the address in one call, so a change of one of them
         // has to repeat the other two. The fields are named because two of them are booleans that
         // could be swapped unseen. A null slackUrl arrives as no value.
         return null_or(change_archive_settings(*app.core, {.share_meetings = args.flag("shareMeetings"),
                                                            .dictations = args.flag("dictations"),
                                                            .slack_url = args.optional_text("slackUrl")}));
       }},
      {"team_archive_forget", CommandKind::inline_body, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> {
         // Takes the store but no server, unlike the archive entries further down, which call
         // archive_server and are tasks for that reason. This one can therefore stay inline.
         archive::team_archive_forget(app_archive_store(*app.core));
         return nullptr;
       }},
      {"team_archive_open_web", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return null_or(open_archive_web(*app.shell)); }},
      {"open_konto", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return null_or(open_konto(app)); }},
      {"open_neuigkeiten", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return null_or(open_neuigkeiten(app)); }},
      {"open_review_page", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return null_or(open_review_page(app)); }},
      {"open_legal", CommandKind::task, {{"page", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) { return null_or(open_legal(app, args.text("page"))); }},
      {"word_suggestions", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { return word_suggestions(app); }},
      {"import_dragon_words", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return import_dragon_words(app); }},
      {"rewrite_protocol", CommandKind::task, {{"id", ArgType::string}, {"template", ArgType::optional_string}},
       [](const AppHandle& app, const CommandArgs& args) {
         // The template may be left out. It is then handed on as no value instead of an empty
         // text, and rewrite_protocol decides what that means.
         return null_or(rewrite_protocol(app, args.text("id"), args.optional_text("template")));
       }},
      {"share_protocol_to", CommandKind::task, {{"id", ArgType::string}, {"addresses", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) -> Result<Json> {
         // PLAPPINO_TRY leaves the body with the error if the sharing fails; otherwise the value
         // it returns is the answer. null_or would drop that value, so it fits only functions that
         // return nothing.
         return Json(PLAPPINO_TRY(share_protocol_to(app, args.text("id"), args.text("addresses"))));
       }},
      {"calendar_connect", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return calendar_connect(app); }},
      {"calendar_disconnect", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> { return calendar_disconnect(app); }},
      {"account_state", CommandKind::task, {}, [](const AppHandle& app, const CommandArgs&) { return account_state(app); }},
      {"account_login", CommandKind::task, {{"email", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) { return account_login(app, args.text("email")); }},
      {"account_verify", CommandKind::task, {{"requestId", ArgType::string}, {"code", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) {
         // The table remembers nothing between two calls, so the page has to bring the requestId
         // along with the code.
         return account_verify(app, args.text("requestId"), args.text("code"));
       }},
      {"account_logout", CommandKind::task, {}, [](const AppHandle& app, const CommandArgs&) { return account_logout(app); }},
      {"account_delete", CommandKind::task, {}, [](const AppHandle& app, const CommandArgs&) { return account_delete(app); }},
      {"account_google", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) { return provider_sign_in(app, server::SignInProvider::Google); }},
      {"account_microsoft", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) {
         // Both sign-in entries run the same function, and the provider is the one difference. The
         // name has no argument for it, so the page cannot ask for a provider the table does not
         // list.
         return provider_sign_in(app, server::SignInProvider::Microsoft);
       }},
      {"refresh_quota", CommandKind::task, {}, [](const AppHandle& app, const CommandArgs&) { return refresh_quota(app); }},
      {"team_archive_state", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> {
         // Server and store are fetched from the Core at each call and not kept in the table,
         // which outlives any one Core, as the tests show by making a new one for each test.
         return archive::team_archive_state(archive_server(*app.core), app_archive_store(*app.core));
       }},
      {"team_archive_enable", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> {
         // The time is passed in, so enable_archive need not read a clock itself. It comes from
         // now_ms() and not from the AppHandle, so a fixture's FakeClock is not handed to this
         // call.
         return Json(PLAPPINO_TRY(archive::enable_archive(archive_server(*app.core), app_archive_store(*app.core), now_ms())));
       }},
      {"team_archive_join", CommandKind::task, {{"code", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) {
         // Joining gives no value to show, so null is the answer on success, while enabling and
         // pairing answer with what their functions return.
         return null_or(archive::join_archive(archive_server(*app.core), app_archive_store(*app.core), args.text("code"), now_ms()));
       }},
      {"team_archive_pair", CommandKind::task, {},
       [](const AppHandle& app, const CommandArgs&) -> Result<Json> {
         return Json(PLAPPINO_TRY(archive::create_pairing(archive_server(*app.core), app_archive_store(*app.core))));
       }},
      {"team_archive_mail", CommandKind::task, {{"on", ArgType::boolean}},
       [](const AppHandle& app, const CommandArgs& args) {
         // Needs the server alone: no store is handed over, so this call has no local archive
         // settings to change.
         return null_or(archive::team_archive_mail(archive_server(*app.core), args.flag("on")));
       }},
      {"team_archive_team_slack", CommandKind::task, {{"url", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& args) {
         return null_or(archive::team_archive_team_slack(archive_server(*app.core), args.text("url")));
       }},
      {"whats_new", CommandKind::task, {},
       [](const AppHandle&, const CommandArgs&) -> Result<Json> {
         // whats_new() gives text, and the page expects JSON. Text that parse_strict refuses
         // becomes null instead of an error, so the page has nothing to show but no failure to
         // report either.
         auto answer = parse_strict(whats_new());
         return answer ? std::move(*answer) : Json(nullptr);
       }},
      {"send_review", CommandKind::task, {{"rating", ArgType::integer}, {"text", ArgType::string}, {"publish", ArgType::boolean}, {"name", ArgType::string}, {"role", ArgType::string}, {"city", ArgType::string}, {"email", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& a) -> Result<Json> {
         // None of the seven arguments has an optional type in the list above, so a field the
         // person left blank has to come as an empty string and not be missing. The values go into
         // the form as they were sent.
         maintenance::ReviewForm form;
         form.rating = a.integer("rating");
         form.text = a.text("text");
         form.publish = a.flag("publish");
         form.name = a.text("name");
         form.role = a.text("role");
         form.city = a.text("city");
         form.email = a.text("email");
         // The form is complete before the call. The answer is the value send_review returns, or
         // its error.
         return Json(PLAPPINO_TRY(send_review(app, form)));
       }},
      {"send_support", CommandKind::task, {{"category", ArgType::string}, {"text", ArgType::string}, {"email", ArgType::string}},
       [](const AppHandle& app, const CommandArgs& a) -> Result<Json> {
         // The braces fill the target by position, and all three values are strings. The order
         // category, text, email has to follow the order of the type's members, or a swap would
         // compile and send the wrong field.
         return Json(PLAPPINO_TRY(send_support(app, {a.text("category"), a.text("text"), a.text("email")})));
       }},
  };
  // The span points into the leaked vector, which is not changed after it is built, so callers may
  // keep it, or a pointer to an entry, for as long as the process runs.
  return table;
}

}  // namespace plappino::app
