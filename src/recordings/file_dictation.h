#pragma once
// The file-dictation command line: one WAV file goes the way of a recorded
// dictation (or meeting) through the quality gate, a recording folder under
// `recordings-datei` and the upload queue; the result goes to standard
// output, every other message to standard error, one line each.
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "recordings/file_audio.h"
#include "recordings/meta.h"
#include "recordings/paste.h"
#include "recordings/transcriber.h"

namespace plappino::recordings {

// Why there is no desktop to paste on: which display did not answer, or
// that none is named.
struct NoDesktop {
  std::string why;
};
// Pastes a dictated text on the desktop as a dictation does.
using DesktopPaste = std::function<std::expected<ClipboardResult, NoDesktop>(const std::string& text)>;
// Opens the desktop for a paste as the run starts, so that the clipboard to
// put back is read while the file is dictated (a picture its owner encodes
// on request takes seconds); gives the paste.
using DesktopPasteStart = std::function<DesktopPaste()>;

struct FileDictationOptions {
  std::string path;
  bool meeting = false;
  bool paste = false;
  DesktopPasteStart start_paste_on_desktop;
};

// Storing the recording failed for another reason than a full disk.
inline constexpr std::string_view kNotStoredText = "Die Aufnahme ließ sich nicht speichern.";
inline constexpr std::string_view kPasteNeedsDesktopText = "einfügen: braucht einen Desktop; der Text steht nur hier.";

// Exit codes.
inline constexpr int kFileDone = 0;
inline constexpr int kFileRejectedOrFailed = 1;
inline constexpr int kFileUnusable = 2;

// Runs the whole mode; `on_quota` gets the minutes of a dictation answer.
int dictate_file(const FileDictationOptions& options, const QuotaHandler& on_quota, std::FILE* out = stdout,
                 std::FILE* err = stderr);

// The context a live dictation would take from the front application, from
// `VOXHAFEN_TEST_FIELD`, `..._MATERIAL` and `..._FORMULATE`; none without a
// field.
std::optional<ContextFile> context_from_environment(std::string_view tone_setting);

}  // namespace plappino::recordings
