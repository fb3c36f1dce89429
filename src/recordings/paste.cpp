#include "recordings/paste.h"

#include <memory>
#include <mutex>
#include <thread>

#include "base/unicode.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/keyboard_layout.h"
#include "platform/pasteboard.h"
#include "platform/selection.h"
#include "platform/tccutil.h"
#include "store/paths.h"
#include "store/terminal.h"

namespace plappino::recordings {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kKeyCodeWait{1000};
constexpr milliseconds kAfterActivate{150};
constexpr milliseconds kBeforePaste{60};
constexpr milliseconds kAfterKeyEvent{8};
constexpr milliseconds kBeforeRestore{400};
// How long the selection's owner may take to hand it over.
constexpr milliseconds kSelectionWait{300};
// What the person selected before, which the paste takes over and puts back
// after: a program slow to hand it over on a busy machine still gets it
// back, and only one that does not answer at all holds the paste up.
constexpr milliseconds kPreviousSelectionWait{3000};
constexpr std::uint16_t kKeyCodeCount = 128;

KeyCode fixed_key_code(char letter) {
  switch (letter) {
    case 'z': return {true, 6};
    case 'v': return {true, 9};
    case 'c': return {true, 8};
    default: return {};
  }
}

bool on_main_thread(const PasteEnv& env) {
  return !env.run_on_main_wait || (env.is_main_thread && env.is_main_thread());
}

// Asks the main thread; a late answer lands in the shared slot after the
// waiting side has given up and is dropped with it.
KeyCode key_code_from_main(char letter, const PasteEnv& env) {
  struct Slot {
    std::mutex m;
    std::optional<KeyCode> code;
  };
  auto slot = std::make_shared<Slot>();
  const bool ran = env.run_on_main_wait(
      [slot, letter] {
        const KeyCode code = key_code_for_char(letter);
        std::scoped_lock lock(slot->m);
        slot->code = code;
      },
      kKeyCodeWait);
  std::scoped_lock lock(slot->m);
  if (ran && slot->code) return *slot->code;
  return fixed_key_code(letter);
}

// The key of the letter in the current layout, looked up on the main thread.
KeyCode layout_key_code(char letter, const PasteEnv& env) {
  return on_main_thread(env) ? key_code_for_char(letter) : key_code_from_main(letter, env);
}

// Posts the key down and up with the modifiers.
bool post_key_with(std::uint16_t key_code, std::uint64_t flags, const PasteEnv& env) {
  for (const bool down : {true, false}) {
    if (!platform::post_key_event(key_code, down, flags)) return false;
    env.sleep(kAfterKeyEvent);
  }
  return true;
}

store::PasteKeys front_paste_keys() {
  const auto front = platform::frontmost_application();
  return front && front->bundle_id ? store::paste_keys_for(*front->bundle_id) : store::PasteKeys::command_v;
}

// As the person reads them on the keyboard.
std::string_view paste_keys_label(store::PasteKeys keys) {
  switch (keys) {
    case store::PasteKeys::command_v: return "Strg+V";
    case store::PasteKeys::control_shift_v: return "Strg+Umschalt+V";
    case store::PasteKeys::shift_insert: return "Umschalt+Einfg";
  }
  return "Strg+V";
}

bool post_paste_keys(store::PasteKeys keys, const PasteEnv& env) {
  switch (keys) {
    case store::PasteKeys::command_v: return post_command_key('v', env).posted;
    case store::PasteKeys::control_shift_v: {
      const KeyCode v = layout_key_code('v', env);
      return v.found && post_key_with(v.code, platform::kCommandFlag | platform::kShiftFlag, env);
    }
    case store::PasteKeys::shift_insert: return post_key_with(platform::kInsertKeyCode, platform::kShiftFlag, env);
  }
  return false;
}

ClipboardOutcome left_on_clipboard(std::string_view why) {
  return ClipboardOutcome{.left_on_clipboard = true, .not_typed_because = std::string(why)};
}

// Drops a leading unread count such as "(3) " or "(12+) ".
std::string drop_count_prefix(std::string part) {
  if (!part.starts_with('(')) return part;
  const std::size_t close = part.find(") ");
  if (close == std::string::npos) return part;
  for (std::size_t i = 1; i < close; ++i)
    if (!((part[i] >= '0' && part[i] <= '9') || part[i] == '+')) return part;
  return trim_unicode(std::string_view(part).substr(close + 2));
}

// The keys some terminals paste with read the selection alone: a text left
// for the person to paste there is offered as the selection too.
void offer_to_front_keys(std::string_view text) {
  if (front_paste_keys() == store::PasteKeys::shift_insert) (void)platform::set_selection_text(text);
}

// What the person is told of a clipboard that was not kept whole.
std::string_view previous_lost(const platform::PasteboardSnapshot& previous, bool restored) {
  if (!restored) return kPreviousNotKeptText;
  return previous.only_text() ? kPreviousOnlyTextText : kPreviousInPartText;
}

// The clipboard's contents still coming at the paste go back only after a
// paste that went through; any other way out lets them go (or, taken over
// from an earlier paste, leaves them to go back as that one asked).
struct ComingPrevious {
  bool coming = false;
  ~ComingPrevious() {
    if (coming) platform::forget_pasteboard_coming();
  }
  void put_back_over(std::string_view text, const PasteEnv& env) {
    coming = false;
    platform::restore_pasteboard_when_read(text, [told = env.previous_came](platform::LateRestore how) {
      if (told) told(late_previous_lost(how));
    });
  }
};

}  // namespace

void PasteEnv::default_sleep(milliseconds ms) { std::this_thread::sleep_for(ms); }

std::string_view late_previous_lost(platform::LateRestore how) {
  switch (how) {
    case platform::LateRestore::only_text: return kPreviousOnlyTextText;
    case platform::LateRestore::in_part: return kPreviousInPartText;
    case platform::LateRestore::lost: return kPreviousNotKeptText;
    case platform::LateRestore::whole:
    case platform::LateRestore::replaced: break;
  }
  return {};
}

ClipboardResult copy_to_clipboard(std::string_view text) {
  if (!platform::set_pasteboard_text(text)) return fail(std::string(kClipboardUnreachableText));
  offer_to_front_keys(text);
  return ClipboardOutcome{true};
}

std::string on_clipboard_notice() {
  return "Text in der Zwischenablage, " + std::string(paste_keys_label(front_paste_keys())) + " fügt ein";
}

ClipboardResult paste_text(std::string_view text, bool restore, const PasteEnv& env) {
  // What the clipboard holds is kept (a copied image or files are the
  // person's as much as a text), as far as it was read by now: the paste
  // does not wait on the clipboard's owner. A clipboard that cannot be read
  // leaves nothing to put back; the write below then tells whether it can
  // be reached at all.
  const auto previous = platform::pasteboard_snapshot();
  const bool previous_partial = restore && previous && previous->partial;
  ComingPrevious coming{previous && previous->coming};
  // Judged after the snapshot, which may wait a moment for the clipboard's
  // owner to name its forms, so that it is the window the keys would go to.
  FrontRule rule = env.rule_front ? env.rule_front() : FrontRule{};
  if (rule.reach == FrontRule::Reach::nothing) return fail(std::move(rule.why));
  if (!platform::set_pasteboard_text(text)) return fail(std::string(kClipboardUnreachableText));
  if (rule.reach == FrontRule::Reach::clipboard_only) {
    offer_to_front_keys(text);
    return left_on_clipboard(rule.why);
  }
  if (!platform::ax_is_process_trusted()) return left_on_clipboard(kNotPermittedText);
  // No window to paste into (a Wayland program has the keyboard, the X11
  // keys would reach nothing): the text stays on the clipboard, where
  // Wayland programs find it too.
  if (!platform::frontmost_application()) return left_on_clipboard(kNoWindowText);

  const store::PasteKeys keys = front_paste_keys();
  std::optional<std::string> previous_selection;
  if (keys == store::PasteKeys::shift_insert) {
    previous_selection = platform::selection_text(kPreviousSelectionWait);
    // Shift+Insert would paste whatever else is selected.
    if (!platform::set_selection_text(text)) return left_on_clipboard(kSelectionRefusedText);
  }
  env.sleep(kBeforePaste);
  if (!post_paste_keys(keys, env)) return left_on_clipboard(kKeysRefusedText);
  env.sleep(kBeforeRestore);

  bool restored = false;
  const bool previous_coming = restore && coming.coming;
  if (previous_coming) {
    coming.put_back_over(text, env);
  } else if (restore && previous && !previous->empty()) {
    // Only our own text is replaced: whatever someone copied meanwhile stays.
    const auto now = platform::pasteboard_text();
    if (now && *now && **now == text) restored = platform::restore_pasteboard(*previous).has_value();
  }
  if (previous_selection && platform::selection_text(kSelectionWait) == text)
    (void)platform::set_selection_text(*previous_selection);
  return ClipboardOutcome{false, keys == store::PasteKeys::command_v,
                          previous_partial ? previous_lost(*previous, restored) : std::string_view(), {},
                          previous_coming};
}

KeyCode key_code_for_char(char letter) {
  if (platform::keyboard_layout_available()) {
    for (std::uint16_t code = 0; code < kKeyCodeCount; ++code) {
      const auto printed = platform::translate_key(code);
      if (!printed || printed->size() != 1) continue;
      char16_t unit = (*printed)[0];
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
      if (unit == static_cast<unsigned char>(letter)) return {true, code};
    }
  }
  return fixed_key_code(letter);
}

PostedKey post_command_key(char letter, const PasteEnv& env) {
  const KeyCode key = layout_key_code(letter, env);
  if (!key.found || !post_key_with(key.code, platform::kCommandFlag, env)) return {};
  return {true, key.code};
}

void activate_app(bool has_target, std::int32_t target_pid, const PasteEnv& env) {
  const auto front = frontmost_pid();
  const std::int32_t self = platform::own_pid();
  if (!front || *front != self || !has_target || target_pid == self) return;
  if (platform::activate_application(target_pid)) env.sleep(kAfterActivate);
}

std::optional<std::int32_t> frontmost_pid() {
  const auto front = platform::frontmost_application();
  if (!front) return std::nullopt;
  return front->pid;
}

bool front_is_terminal() {
  const auto front = platform::frontmost_application();
  return front && front->bundle_id && store::is_terminal(*front->bundle_id);
}

std::int64_t pasteboard_change_count() { return platform::pasteboard_change_count(); }

std::optional<std::string> truncate_text(std::string_view text) {
  const std::string trimmed = trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  return take_chars(trimmed, kTruncateChars);
}

bool prompt_accessibility() {
  if (platform::ax_is_process_trusted()) return true;
  // The tool's answer does not matter: the prompt is asked for either way.
  (void)platform::run_tccutil({"reset", "Accessibility", std::string(store::kBundleIdentifier)});
  return platform::ax_trust_with_prompt();
}

ClipboardResult paste_job(const PasteRequest& request, const PasteEnv& env) {
  activate_app(request.has_target, request.target_pid, env);
  if (request.clipboard_only) return copy_to_clipboard(request.text);
  return paste_text(request.text, !request.keep_clipboard, env);
}

ClipboardResult copy_job(std::string_view text) { return copy_to_clipboard(text); }

std::optional<std::string_view> TitleParts::next_raw() {
  if (done_) return std::nullopt;
  constexpr std::string_view kSeparator = " - ";
  const std::string_view rest = std::string_view(title_).substr(pos_);
  const std::size_t at = rest.find(kSeparator);
  if (at == std::string_view::npos) {
    done_ = true;
    return rest;
  }
  pos_ += at + kSeparator.size();
  return rest.substr(0, at);
}

std::optional<std::string> next_title_part(TitleParts& parts) {
  while (const auto raw = parts.next_raw()) {
    std::string part = drop_count_prefix(trim_unicode(*raw));
    if (!part.empty()) return part;
  }
  return std::nullopt;
}

}  // namespace plappino::recordings
