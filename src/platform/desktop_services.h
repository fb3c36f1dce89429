#pragma once
// The real desktop's clipboard and selection, key presses, front
// application and window titles, installed once at start when the program runs on a desktop. The
// platform functions (pasteboard, key events, front application,
// accessibility) use them where installed and their simulated versions
// otherwise.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/front_application.h"

namespace plappino::platform {

// One form the clipboard offers its contents in, as its owner answered it:
// a reader asking for `target` gets `bytes` as items of `format` bits
// (8, 16 or 32; an item of 32 bits is 4 bytes here, as X11 sends it) of
// the type `type`. A form with no type is a text of the program's own,
// offered in every text form.
struct ClipboardForm {
  std::string target;
  std::string bytes;
  std::string type;
  int format = 8;

  static ClipboardForm own_text(std::string text) { return {"UTF8_STRING", std::move(text), {}, 8}; }
  bool is_own_text() const { return type.empty(); }
  bool operator==(const ClipboardForm&) const = default;
};
using ClipboardContents = std::vector<ClipboardForm>;

// The clipboard as kept to be put back: `whole` is false when some of it
// could not be kept (its owner did not answer in time, or it was too large);
// `coming` when its owner was still sending it: nothing is held yet, and
// `restore_clipboard_when_read` puts it back once it came.
struct KeptClipboard {
  ClipboardContents forms;
  bool whole = true;
  bool coming = false;
};

// How contents still coming at a paste went back once they came.
enum class LateRestore {
  whole,
  only_text,  // of what it held, its texts alone
  in_part,
  lost,
  replaced,  // the clipboard no longer held the pasted text: left as it is
};

struct DesktopServices {
  std::function<Result<std::optional<std::string>>()> clipboard_text;
  std::function<Result<void>(std::string_view)> set_clipboard_text;
  std::function<Result<void>()> clear_clipboard;
  std::function<std::int64_t()> clipboard_changes;
  // Starts reading the clipboard to keep it, ahead of a paste.
  std::function<void()> read_clipboard_ahead;
  // What was read to keep; never waits long on the clipboard's owner.
  std::function<KeptClipboard()> clipboard_contents;
  std::function<Result<void>(const ClipboardContents&)> restore_clipboard;
  // Puts the contents said to be `coming` back once they came, over the
  // text given only (the pasted one, should the clipboard still hold it);
  // the function is told how it went, on another thread.
  std::function<void(std::string_view, std::function<void(LateRestore)>)> restore_clipboard_when_read;
  // The contents said to be `coming` are not wanted.
  std::function<void()> forget_clipboard_coming;
  // Whether the contents said to be `coming` have begun to come: some of
  // their forms are read.
  std::function<bool()> clipboard_coming_begun;
  // At the program's end: waits at most the time given for contents still
  // `coming` and puts them back; how it went, none where none were coming.
  std::function<std::optional<LateRestore>(std::chrono::milliseconds)> finish_clipboard_coming;
  // The selection (X11's PRIMARY), as `selection.h` describes it.
  std::function<std::optional<std::string>(bool front_only, std::chrono::milliseconds limit)> selection_text;
  std::function<Result<void>(std::string_view)> set_selection_text;
  // A key code and modifier flags as `post_key_event` takes them.
  std::function<bool(std::uint16_t, bool, std::uint64_t)> post_key;
  // What a key prints on the desktop's layout, as `translate_key` tells it.
  std::function<std::optional<std::u16string>(std::uint16_t)> translate_key;
  std::function<std::optional<RunningApplication>()> frontmost;
  std::function<bool(std::int32_t)> activate;
  std::function<std::optional<std::string>(std::int32_t)> focused_window_title;
};

// Once, at start, before any of the platform functions is used.
void install_desktop_services(DesktopServices services);
// Null on a machine without a desktop (and in the tests that simulate one).
const DesktopServices* desktop_services();

}  // namespace plappino::platform
