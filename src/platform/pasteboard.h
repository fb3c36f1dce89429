#pragma once
// The general pasteboard: the desktop's clipboard where the program runs on
// one (`desktop_services.h`), otherwise a simulated one; `pasteboard_sim`
// lets tests make that unreachable or let another application change it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/desktop_services.h"

namespace plappino::platform {

// The text on the pasteboard; none when it holds no text (nothing, or
// something else such as an image). Fails when it cannot be opened.
Result<std::optional<std::string>> pasteboard_text();
// Replaces the contents with the text. Raises the change count.
Result<void> set_pasteboard_text(std::string_view text);
// Empties the pasteboard. Raises the change count.
Result<void> clear_pasteboard();
// Counts the changes of the contents, by anyone.
std::int64_t pasteboard_change_count();

// The contents of the pasteboard (text, images, files), kept to be put back
// after the program used the pasteboard.
struct PasteboardSnapshot {
  struct Contents;
  std::shared_ptr<const Contents> contents;
  // Whether some of the contents could not be kept (too large, or not
  // handed over in time).
  bool partial = false;
  // Whether the contents were still coming from their owner: nothing is
  // kept yet; `restore_pasteboard_when_read` puts them back once they came.
  bool coming = false;
  // Whether nothing was kept.
  bool empty() const;
  // Whether what was kept is a text alone.
  bool only_text() const;
};
// Starts keeping the contents ahead of a snapshot (a dictation begins): the
// snapshot then need not wait for them.
void read_pasteboard_ahead();
Result<PasteboardSnapshot> pasteboard_snapshot();
// Replaces the contents with the snapshot's. Raises the change count.
Result<void> restore_pasteboard(const PasteboardSnapshot& snapshot);
// Puts the contents a snapshot said were coming back once they came, if the
// pasteboard then still holds `pasted` as the program put it there; `told`
// hears how it went, on another thread (at once where nothing is coming).
void restore_pasteboard_when_read(std::string_view pasted, std::function<void(LateRestore)> told);
// The contents a snapshot said were coming are not wanted.
void forget_pasteboard_coming();
// Whether the contents a snapshot said were coming have begun to come.
bool pasteboard_coming_begun();
// As the program ends: waits at most `limit` for contents a snapshot said
// were coming and puts them back; how it went, none where none were.
std::optional<LateRestore> finish_pasteboard_coming(std::chrono::milliseconds limit);

namespace pasteboard_sim {

// Empty, reachable, change count 0.
void reset();
// While on, every call fails (the count still answers).
void set_unreachable(bool on);
// While on, writes fail (reading still works).
void refuse_writes(bool on);
// Another application puts this on the pasteboard (none: content that is
// not text).
void put_from_elsewhere(std::optional<std::string> text);
// The content that is not text (an image, say), if that is what it holds.
std::optional<std::string> other_content();
void put_other_from_elsewhere(std::string content);
// While on, a snapshot keeps nothing of the contents and says so, as of an
// owner that does not hand them over.
void set_unkeepable(bool on);

}  // namespace pasteboard_sim

}  // namespace plappino::platform
