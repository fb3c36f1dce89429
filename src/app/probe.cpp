/*
 * Finds out, on a thread of its own, what kind of field the front application offers and which
 * text is selected there. `start_probe` starts the thread and returns a holder of its future;
 * `join` waits for the result. The thread first settles the kind, from the application's id or,
 * for a browser, from its window title, and puts it into the shared state if its dictation is
 * still recording. Only then does it read the selection, which may take longer. A kind that cannot
 * be settled is "other", and an unreadable selection is simply absent.
 */
#include "app/probe.h"

#include <array>
#include <chrono>
#include <utility>

#include "app/paste_env.h"
#include "app/status_loop.h"
#include "audio/input_probes.h"
#include "base/guarded.h"
#include "base/unicode.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/pasteboard.h"
#include "platform/selection.h"
#include "recordings/paste.h"
#include "store/browser.h"

namespace plappino::app {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Bundle identifiers, then the window classes of the same kind of
// programs under X11 (compared in lower case like the identifiers).
constexpr std::array<Row, 74> kApplications{{
    {"com.apple.mail", "mail"},
    {"com.microsoft.outlook", "mail"},
    {"outlook", "mail"},
    {"olk", "mail"},
    {"com.readdle.smartemail-mac", "mail"},
    {"com.readdle.sparkdesktop", "mail"},
    {"it.bloop.airmail2", "mail"},
    {"com.superhuman.electron", "mail"},
    {"org.mozilla.thunderbird", "mail"},
    {"thunderbird", "mail"},
    {"com.mimestream.mimestream", "mail"},
    {"io.canarymail.mac", "mail"},
    {"com.freron.mailmate", "mail"},
    {"evolution", "mail"},
    {"geary", "mail"},
    {"org.gnome.geary", "mail"},
    {"kmail", "mail"},
    {"org.kde.kmail2", "mail"},
    {"mailspring", "mail"},
    {"betterbird", "mail"},
    {"com.tinyspeck.slackmacgap", "chat"},
    {"slack", "chat"},
    {"net.whatsapp.whatsapp", "chat"},
    {"desktop.whatsapp", "chat"},
    {"whatsapp", "chat"},
    {"ru.keepcoder.telegram", "chat"},
    {"org.telegram.desktop", "chat"},
    {"telegram", "chat"},
    {"org.whispersystems.signal-desktop", "chat"},
    {"signal", "chat"},
    {"com.apple.mobilesms", "chat"},
    {"com.microsoft.teams", "chat"},
    {"com.microsoft.teams2", "chat"},
    {"ms-teams", "chat"},
    {"teams", "chat"},
    {"com.hnc.discord", "chat"},
    {"discord", "chat"},
    {"ch.threema.threema-desktop", "chat"},
    {"threema", "chat"},
    {"telegramdesktop", "chat"},
    {"telegram-desktop", "chat"},
    {"element", "chat"},
    {"im.riot.riot", "chat"},
    {"teams-for-linux", "chat"},
    {"whatsapp-for-linux", "chat"},
    {"com.apple.notes", "note"},
    {"notion.id", "note"},
    {"notion", "note"},
    {"md.obsidian", "note"},
    {"obsidian", "note"},
    {"net.shinyfrog.bear", "note"},
    {"com.evernote.evernote", "note"},
    {"evernote", "note"},
    {"com.microsoft.onenote.mac", "note"},
    {"onenote", "note"},
    {"com.logseq.logseq", "note"},
    {"logseq", "note"},
    {"com.agiletortoise.drafts-osx", "note"},
    {"com.openai.chat", "prompt"},
    {"chatgpt", "prompt"},
    {"com.anthropic.claudefordesktop", "prompt"},
    {"claude", "prompt"},
    {"ai.perplexity.mac", "prompt"},
    {"perplexity", "prompt"},
    {"com.apple.iwork.pages", "document"},
    {"com.microsoft.word", "document"},
    {"winword", "document"},
    {"com.apple.textedit", "document"},
    {"org.libreoffice.script", "document"},
    {"com.ulyssesapp.mac", "document"},
    {"pro.writer.mac", "document"},
    {"libreoffice-writer", "document"},
    {"abiword", "document"},
    {"org.gnome.texteditor", "document"},
}};

// Parts of a browser window's title. The two web addresses among the mail
// rows are how a German free-mail service and a mail provider show in
// their titles.
constexpr std::array<Row, 44> kSites{{
    {"gmail", "mail"},
    {"outlook", "mail"},
    {"proton mail", "mail"},
    {"icloud mail", "mail"},
    {"gmx", "mail"},
    {"web.de", "mail"},
    {"posteo", "mail"},
    {"mailbox.org", "mail"},
    {"yahoo mail", "mail"},
    {"fastmail", "mail"},
    {"whatsapp", "chat"},
    {"slack", "chat"},
    {"telegram", "chat"},
    {"telegram web", "chat"},
    {"microsoft teams", "chat"},
    {"discord", "chat"},
    {"messenger", "chat"},
    {"google chat", "chat"},
    {"notion", "note"},
    {"google keep", "note"},
    {"evernote", "note"},
    {"onenote", "note"},
    {"chatgpt", "prompt"},
    {"claude", "prompt"},
    {"gemini", "prompt"},
    {"google gemini", "prompt"},
    {"perplexity", "prompt"},
    {"le chat", "prompt"},
    {"mistral ai", "prompt"},
    {"copilot", "prompt"},
    {"microsoft copilot", "prompt"},
    {"deepseek", "prompt"},
    {"grok", "prompt"},
    {"linkedin", "social"},
    {"x", "social"},
    {"bluesky", "social"},
    {"instagram", "social"},
    {"facebook", "social"},
    {"threads", "social"},
    {"xing", "social"},
    {"google docs", "document"},
    {"google dokumente", "document"},
    {"word", "document"},
    {"microsoft word", "document"},
}};

// Each of these is turned into `kPartSeparator` before a title is split. The spaces belong to
// them: a dash or slash inside a word separates nothing.
constexpr std::array<std::string_view, 7> kTitleSeparators{" – ", " — ", " | ", " / ", " • ", " · ", " :: "};
constexpr std::string_view kPartSeparator = " - ";

// A copy is awaited for at most 12 polls of 25 ms, so 300 ms; with the 20 ms after it,
// `kSelectionWait` comes to 320 ms. Changing any of the three changes that limit too.
constexpr std::chrono::milliseconds kCopyPoll{25};
constexpr int kCopyPolls = 12;
constexpr std::chrono::milliseconds kAfterCopy{20};
// The selection's owner gets as long to answer as a copy gets to arrive.
constexpr std::chrono::milliseconds kSelectionWait = kCopyPoll * kCopyPolls + kAfterCopy;

// Replaces in place and goes on behind the inserted text, so `to` is never searched again. `from`
// must not be empty: an empty one is found at every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The application table is asked first, the window title only for a browser, where the id alone
// says nothing about the page. The program's own window, or one without an id, counts as "other".
std::string front_field_kind() {
  const auto front = platform::frontmost_application();
  if (!front || front->pid == platform::own_pid() || !front->bundle_id) return "other";
  if (auto kind = app_field_kind(*front->bundle_id)) return *kind;
  if (!store::is_browser(*front->bundle_id)) return "other";
  const auto title = audio::focused_window_title(front->pid);
  return title ? classify_title(*title) : "other";
}

// The text selected in the front application, copied with Command+C; the
// clipboard's whole contents are put back afterwards. Only the simulated
// machine of the tests copies so: a desktop hands out its selection.
std::optional<std::string> copy_selection(const recordings::PasteEnv& env) {
  if (!platform::ax_is_process_trusted() || recordings::front_is_terminal()) return std::nullopt;
  // Read before the key press: a quick copy could otherwise already be in the count, and the loop
  // below would wait for a change that has happened.
  const std::int64_t before = platform::pasteboard_change_count();
  // Without a snapshot nothing could be put back, so then no key is pressed at all.
  const auto snapshot = platform::pasteboard_snapshot();
  if (!snapshot) return std::nullopt;
  if (!recordings::post_command_key('c', env).posted) return std::nullopt;
  bool copied = false;
  // Sleeps before each look and ends at the first change of the counter, whatever was copied. No
  // change in time is taken as no selection.
  for (int poll = 0; poll < kCopyPolls && !copied; ++poll) {
    env.sleep(kCopyPoll);
    copied = platform::pasteboard_change_count() != before;
  }
  if (!copied) return std::nullopt;
  // Leaves the copying program a moment to finish writing after the counter moved.
  env.sleep(kAfterCopy);
  // Must come before the restore, which replaces the copied text. The restore in turn comes before
  // the check below, so the old contents return even if no text was copied.
  const auto selection = platform::pasteboard_text();
  (void)platform::restore_pasteboard(*snapshot);
  // Two layers: the read itself can fail, or it can succeed and find no text.
  if (!selection || !*selection) return std::nullopt;
  return recordings::truncate_text(**selection);
}

// The text selected in the front application: the desktop's selection,
// asked for without a key press and with the clipboard left alone.
std::optional<std::string> read_selection(const recordings::PasteEnv& env) {
  if (!platform::has_selection()) return copy_selection(env);
  const auto selection = platform::front_window_selection(kSelectionWait);
  return selection ? recordings::truncate_text(*selection) : std::nullopt;
}

}  // namespace

// Blocks until the probe thread has delivered. The future is shared, so several callers may join
// and each gets a copy. If the thread ends without a result, its promise is broken, `get` throws
// and the caller gets nothing.
std::optional<recordings::ProbeResult> ContextProbe::join() const {
  try {
    return result.get();
  } catch (...) {
    return std::nullopt;  // the probe thread died; its panic was reported
  }
}

// Looks for the whole id, not a part of it: "com.apple.Mail" becomes "com.apple.mail" and gives
// "mail". Since the key is lowered first, a table row with a capital letter would never match.
std::optional<std::string> app_field_kind(std::string_view bundle_id) {
  const std::string key = to_lower(trim_unicode(bundle_id));
  for (const auto& [id, kind] : kApplications)
    if (id == key) return std::string(kind);
  return std::nullopt;
}

// A site must equal a whole part of the title. That keeps short rows usable: "x" matches a part
// that is just "x", not one that contains the letter.
std::string classify_title(std::string_view title) {
  std::string text = to_lower(title);
  for (auto separator : kTitleSeparators) replace_all(text, separator, kPartSeparator);
  std::vector<std::string> parts;
  recordings::TitleParts split(std::move(text));
  while (auto part = recordings::next_title_part(split)) parts.push_back(std::move(*part));
  // The table is the outer loop, so its order decides and not the order in the title: the parts
  // "word" and "slack" give "chat", because the "slack" row comes first.
  for (const auto& [site, kind] : kSites)
    for (const auto& part : parts)
      if (part == site) return std::string(kind);
  return "other";
}

recordings::ProbeResult probe_front_app(const AppHandle& app, std::uint64_t number) {
  // The clipboard the paste will put back is read while the person speaks.
  platform::read_pasteboard_ahead();
  recordings::ProbeResult result;
  result.field = front_field_kind();
  bool shown = false;
  {
    auto state = app.core->state.lock();
    // The person may have stopped or started another dictation meanwhile; a late probe must not
    // write its kind into that one. The result returned to `join` carries the kind either way.
    if (state->dictation_counter == number && state->phase == DictationPhase::recording) {
      state->field_kind = result.field;
      shown = true;
    }
  }
  // Called after the state lock is released, and before the selection is read, so the bar need not
  // wait for it.
  if (shown) listening_text(app);
  result.material = read_selection(paste_env(app));
  return result;
}

std::shared_ptr<ContextProbe> start_probe(const AppHandle& app, std::uint64_t number) {
  std::promise<recordings::ProbeResult> promise;
  // The future has to be taken before the promise moves into the thread.
  auto probe = std::make_shared<ContextProbe>(ContextProbe{promise.get_future().share()});
  // The thread is detached and owns copies of `app` and `number` along with the promise, so it can
  // outlive this call and even the returned probe. The lambda is `mutable` because `set_value`
  // changes the promise it holds.
  spawn_thread("probe", [app, number, promise = std::move(promise)]() mutable {
    promise.set_value(probe_front_app(app, number));
  }).detach();
  return probe;
}

}  // namespace plappino::app
