/*
 * Nearly all the calls declared in the header first ask desktop_services(): if it gives a desktop,
 * the call is passed on to it, otherwise it works on one simulated board kept in this process.
 * That board is shared by all threads, so whatever touches it holds its mutex for the whole call.
 * A snapshot copies the contents out and a restore puts them back. The pasteboard_sim functions
 * change only the simulated board, so they have no effect on calls that a desktop answers.
 */
#include "platform/pasteboard.h"

#include <algorithm>
#include <mutex>

#include "platform/clipboard_forms.h"

#include "platform/desktop_services.h"

namespace plappino::platform {
namespace {

constexpr const char* kUnreachable = "Zwischenablage nicht erreichbar.";

// At most one of text and other is set: whatever writes one clears or replaces the other under the
// same lock. Code that adds a writer must keep this and raise change_count.
struct Pasteboard {
  std::mutex mutex;
  std::optional<std::string> text;
  std::optional<std::string> other;  // content that is not text
  std::int64_t change_count = 0;
  bool unreachable = false;
  bool refuse_writes = false;
  bool unkeepable = false;
};

// The board is allocated once and never destroyed, so a thread or a static destructor that runs
// late in the program's end still finds a valid mutex.
Pasteboard& board() {
  static Pasteboard& b = *new Pasteboard;
  return b;
}

}  // namespace

// The simulated board fills text or other, a desktop fills forms. Copies of a snapshot share one
// constant object, so copying is cheap and no copy can change another's contents.
struct PasteboardSnapshot::Contents {
  std::optional<std::string> text;
  std::optional<std::string> other;
  // On a real desktop: every form the clipboard held.
  ClipboardContents forms;
};

bool PasteboardSnapshot::empty() const {
  return !contents || (!contents->text && !contents->other && contents->forms.empty());
}

// With forms, one that is not text is enough for false: a text kept together with an image does
// not count. The empty check must come first, as it also covers a null contents pointer.
bool PasteboardSnapshot::only_text() const {
  if (empty()) return false;
  if (!contents->forms.empty())
    return std::all_of(contents->forms.begin(), contents->forms.end(),
                       [](const ClipboardForm& form) { return is_text_form(form.target); });
  return contents->text && !contents->other;
}

Result<std::optional<std::string>> pasteboard_text() {
  if (const auto* desktop = desktop_services()) return desktop->clipboard_text();
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  if (b.unreachable) return fail(kUnreachable);
  return b.text;
}

Result<void> set_pasteboard_text(std::string_view text) {
  if (const auto* desktop = desktop_services()) return desktop->set_clipboard_text(text);
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  if (b.unreachable || b.refuse_writes) return fail(kUnreachable);
  b.text = std::string(text);
  b.other.reset();
  ++b.change_count;
  return {};
}

Result<void> clear_pasteboard() {
  if (const auto* desktop = desktop_services()) return desktop->clear_clipboard();
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  if (b.unreachable || b.refuse_writes) return fail(kUnreachable);
  b.text.reset();
  b.other.reset();
  ++b.change_count;
  return {};
}

std::int64_t pasteboard_change_count() {
  if (const auto* desktop = desktop_services()) return desktop->clipboard_changes();
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  return b.change_count;
}

void read_pasteboard_ahead() {
  if (const auto* desktop = desktop_services()) desktop->read_clipboard_ahead();
}

Result<PasteboardSnapshot> pasteboard_snapshot() {
  if (const auto* desktop = desktop_services()) {
    // Only forms is moved out of kept, so whole and coming may still be read after it in the same
    // braces.
    auto kept = desktop->clipboard_contents();
    return PasteboardSnapshot{
        std::make_shared<const PasteboardSnapshot::Contents>(std::nullopt, std::nullopt, std::move(kept.forms)),
        !kept.whole, kept.coming};
  }
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  if (b.unreachable) return fail(kUnreachable);
  // An empty board has nothing to lose, so it still gives a complete snapshot; only with contents
  // present is the result empty and marked partial.
  if (b.unkeepable && (b.text || b.other))
    return PasteboardSnapshot{std::make_shared<const PasteboardSnapshot::Contents>(), true};
  return PasteboardSnapshot{std::make_shared<const PasteboardSnapshot::Contents>(b.text, b.other, ClipboardContents{})};
}

// A snapshot without contents empties the pasteboard rather than leaving it alone. The partial and
// coming flags are not looked at here, so a caller who cares must check them first.
Result<void> restore_pasteboard(const PasteboardSnapshot& snapshot) {
  if (const auto* desktop = desktop_services())
    return desktop->restore_clipboard(snapshot.contents ? snapshot.contents->forms : ClipboardContents{});
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  if (b.unreachable || b.refuse_writes) return fail(kUnreachable);
  b.text = snapshot.contents ? snapshot.contents->text : std::nullopt;
  b.other = snapshot.contents ? snapshot.contents->other : std::nullopt;
  ++b.change_count;
  return {};
}

// Without a desktop, told runs on the caller's own thread before this returns, so the caller must
// not hold a lock that told takes.
void restore_pasteboard_when_read(std::string_view pasted, std::function<void(LateRestore)> told) {
  if (const auto* desktop = desktop_services()) return desktop->restore_clipboard_when_read(pasted, std::move(told));
  // The simulated pasteboard hands its contents over at once.
  told(LateRestore::replaced);
}

void forget_pasteboard_coming() {
  if (const auto* desktop = desktop_services()) desktop->forget_clipboard_coming();
}

bool pasteboard_coming_begun() {
  const auto* desktop = desktop_services();
  return desktop && desktop->clipboard_coming_begun();
}

std::optional<LateRestore> finish_pasteboard_coming(std::chrono::milliseconds limit) {
  if (const auto* desktop = desktop_services()) return desktop->finish_clipboard_coming(limit);
  return std::nullopt;
}

namespace pasteboard_sim {

void reset() {
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  b.text.reset();
  b.other.reset();
  b.change_count = 0;
  b.unreachable = false;
  b.refuse_writes = false;
  b.unkeepable = false;
}

void set_unreachable(bool on) {
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  b.unreachable = on;
}

void refuse_writes(bool on) {
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  b.refuse_writes = on;
}

void put_from_elsewhere(std::optional<std::string> text) {
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  // Must come before the move below, which leaves text set but with an unspecified value.
  b.other = text ? std::nullopt : std::optional<std::string>("other");
  b.text = std::move(text);
  ++b.change_count;
}

std::optional<std::string> other_content() {
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  return b.other;
}

void put_other_from_elsewhere(std::string content) {
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  b.text.reset();
  b.other = std::move(content);
  ++b.change_count;
}

void set_unkeepable(bool on) {
  auto& b = board();
  std::scoped_lock lock(b.mutex);
  b.unkeepable = on;
}

}  // namespace pasteboard_sim

}  // namespace plappino::platform
