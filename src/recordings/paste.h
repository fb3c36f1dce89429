#pragma once
// Putting a finished text where the person was typing: the clipboard, a
// simulated Command-V into the application that had the focus, and the
// previous clipboard contents put back afterwards. Also the small operations
// around it: the front application, the clipboard's change count, Command
// plus a letter of the current layout, the Accessibility prompt, and the
// pieces of a window title.
//
// Pasting sleeps (the waits are part of the behaviour): never on the main
// thread. Key codes are looked up on the main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/desktop_services.h"

namespace plappino::recordings {

inline constexpr std::string_view kClipboardUnreachableText = "Zwischenablage nicht erreichbar.";
inline constexpr std::size_t kTruncateChars = 20'000;
inline constexpr std::string_view kPreviousNotKeptText = "Die vorige Zwischenablage konnte nicht behalten werden.";
inline constexpr std::string_view kPreviousOnlyTextText = "Die vorige Zwischenablage kam nur als Text zurück.";
inline constexpr std::string_view kPreviousInPartText = "Die vorige Zwischenablage kam nur zum Teil zurück.";

// What the person is told of a clipboard put back after the paste, once
// it came: empty where it came whole, or someone else's copy replaced it.
std::string_view late_previous_lost(platform::LateRestore how);

// Why a paste left its text on the clipboard without typing it.
inline constexpr std::string_view kNoWindowText = "kein Fenster nimmt ihn an";
inline constexpr std::string_view kNotPermittedText = "Plappino darf keine Tasten senden";
inline constexpr std::string_view kSelectionRefusedText = "die Auswahl, die das Fenster vorn einfügt, ließ sich nicht setzen";
inline constexpr std::string_view kKeysRefusedText = "die Tasten zum Einfügen ließen sich nicht senden";

// Success of a clipboard operation: whether the text was left on the
// clipboard (true) or pasted (false), whether the window it was pasted
// into takes the undo key (a terminal does not: it hands the key to the
// command it runs), and, where what the clipboard held before could not all
// be kept to be put back (too large, too many forms, or its owner did not
// hand it over in time), what came back of it: the sentence that tells the
// person (empty when all of it came back). A paste that left its text says
// why (one of the texts above or the window rule's); a plain copy, which
// types nothing, says nothing. Where what the clipboard held was still
// coming from its owner at the paste (a picture it encodes on request), it
// goes back once it came and `PasteEnv::previous_came` is told.
struct ClipboardOutcome {
  bool left_on_clipboard = false;
  bool undoable = true;
  std::string_view previous_lost = {};
  std::string not_typed_because{};
  bool previous_coming = false;
  bool operator==(const ClipboardOutcome&) const = default;
};
using ClipboardResult = Result<ClipboardOutcome>;

struct PasteRequest {
  std::string text;
  bool has_target = false;
  std::int32_t target_pid = 0;
  bool clipboard_only = false;  // put it on the clipboard without pasting
  bool keep_clipboard = false;  // leave the pasted text on the clipboard
};

struct KeyCode {
  bool found = false;
  std::uint16_t code = 0;
  bool operator==(const KeyCode&) const = default;
};

struct PostedKey {
  bool posted = false;
  std::uint16_t key_code = 0;
  bool operator==(const PostedKey&) const = default;
};

// How far a paste may go with the window in front, as its caller rules.
struct FrontRule {
  enum class Reach {
    keys,            // the text is typed there
    clipboard_only,  // it goes on the clipboard, no key is sent
    nothing,         // neither: the clipboard stays as it was
  };
  Reach reach = Reach::keys;
  std::string why{};  // said to the person when the reach is limited
  bool operator==(const FrontRule&) const = default;
};

// What pasting needs of its surroundings.
struct PasteEnv {
  // Runs the task on the main thread and waits at most the limit; false when
  // it did not run in time (it may still run later). Empty in the
  // command-line modes, which have no loop: their calling thread is the
  // main thread.
  std::function<bool(std::function<void()>, std::chrono::milliseconds)> run_on_main_wait;
  std::function<bool()> is_main_thread;
  std::function<void(std::chrono::milliseconds)> sleep = default_sleep;
  // How far the paste may go with the window in front. Empty: typing into
  // any window.
  std::function<FrontRule()> rule_front;
  // Told, on another thread, how what the clipboard held came back where it
  // was still coming at the paste: the sentence for the person, empty when
  // all of it came back or the clipboard holds something else by then.
  std::function<void(std::string_view)> previous_came;

  static void default_sleep(std::chrono::milliseconds ms);
};

// Replaces the clipboard's contents with the text; always left on it. In
// front of a terminal that pastes only the selection (Shift+Insert), the
// text is offered as the selection too.
ClipboardResult copy_to_clipboard(std::string_view text);
// "Text in der Zwischenablage, Strg+V fügt ein", naming the keys that paste
// it into the window in front (a terminal's own there).
std::string on_clipboard_notice();
// Clipboard, the paste keys of the window in front (only with the
// Accessibility permission), and with `restore` the previous contents (every
// form: text, an image, files) put back when the clipboard still holds ours.
// Command-V pastes, or in a terminal its own keys (a terminal pasting with
// Shift+Insert gets the text as the selection too, which gets its previous
// text back afterwards).
ClipboardResult paste_text(std::string_view text, bool restore, const PasteEnv& env);
// Posts Command plus the key that types `letter` in the current layout.
PostedKey post_command_key(char letter, const PasteEnv& env);
// The key that types `letter` in the current layout, falling back to the
// fixed codes of "z", "v" and "c". Main thread only.
KeyCode key_code_for_char(char letter);
// Brings the noted target forward, only while this program is in front.
void activate_app(bool has_target, std::int32_t target_pid, const PasteEnv& env);
std::optional<std::int32_t> frontmost_pid();
// Whether the application in front is a terminal: no copy or undo key goes
// there.
bool front_is_terminal();
std::int64_t pasteboard_change_count();
// Trimmed and cut to its first 20,000 characters; none when blank.
std::optional<std::string> truncate_text(std::string_view text);
// Whether the program is trusted now; when not, resets its entry with
// the system tool and asks with the system's prompt.
bool prompt_accessibility();

// The blocking jobs the asynchronous callers run on the runtime's
// blocking side.
ClipboardResult paste_job(const PasteRequest& request, const PasteEnv& env);
ClipboardResult copy_job(std::string_view text);

// The pieces of a window title whose separators were already made " - ".
class TitleParts {
 public:
  explicit TitleParts(std::string title) : title_(std::move(title)) {}
  // The next raw piece; none at the end.
  std::optional<std::string_view> next_raw();

 private:
  std::string title_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// The next usable piece: trimmed, an unread count "(3) " dropped, empty
// pieces skipped.
std::optional<std::string> next_title_part(TitleParts& parts);

}  // namespace plappino::recordings
