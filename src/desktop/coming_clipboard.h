#pragma once
// The clipboard's contents a paste could not wait for (a picture its owner
// still encodes when the text is there): read on after the paste took the
// clipboard, and put back once they came, but only over what the paste put
// there: whatever was copied meanwhile stays. At the program's end they are
// waited for, within a bound, so that what outlives the program is the
// person's clipboard, not the dictation.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/x11_clipboard_reader.h"
#include "platform/desktop_services.h"

namespace plappino::desktop {

class ComingClipboard : public std::enable_shared_from_this<ComingClipboard> {
 public:
  // Serves the forms (none: nothing) where the clipboard still holds what
  // the program served as `over` (counted by its serving); whether it did.
  using PutBack = std::function<bool(const platform::ClipboardContents& forms, std::uint64_t over)>;
  using Told = std::function<void(platform::LateRestore)>;
  using Clock = std::chrono::steady_clock;

  explicit ComingClipboard(PutBack put_back) : put_back_(std::move(put_back)) {}

  // A read is left to end: what it brings goes to the receiver returned.
  // `pasting` is the serving the paste that left it is about to make, over
  // which they go back at the program's end should the paste not get to
  // `restore_over`. Contents that were coming before are no longer wanted.
  X11ClipboardReader::Late expect(std::uint64_t pasting);
  // Put back over `over` once they came; `told` how it went.
  void restore_over(std::uint64_t over, Told told);

  enum class TakeOver {
    nothing_coming,
    // Still coming: they wait for the `restore_over` of the paste that took
    // them over (making the serving `pasting`).
    taken,
    // They went back over `over` since the caller looked: it looks again.
    came_back,
  };
  // Whether contents still coming were to go back over `over`, the serving
  // a paste found on the clipboard.
  TakeOver take_over(std::uint64_t over, std::uint64_t pasting);
  // Not wanted by the paste they wait for. Contents a paste took over and
  // then let go go back where they were to go before it.
  void forget();

  // The program ends: waits until `until` for contents still coming and
  // puts them back (`put_back` is called on this thread); later calls of
  // the others change nothing. How it went; none where nothing was coming.
  std::optional<platform::LateRestore> finish(Clock::time_point until);

 private:
  void came(std::uint64_t read, platform::KeptClipboard kept);
  // Puts back what came once both it and where it goes are known.
  void settle(std::unique_lock<std::mutex> lock);
  void clear();

  PutBack put_back_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The read whose contents are awaited; 0: none.
  std::uint64_t awaited_ = 0;
  std::uint64_t reads_ = 0;
  std::optional<platform::KeptClipboard> came_;
  std::optional<std::uint64_t> over_;
  Told told_;
  // The serving of the paste under way, and where the contents were to go
  // before a paste took them over.
  std::uint64_t pasting_ = 0;
  std::optional<std::uint64_t> taken_from_;
  // A put-back is under way, off the lock; the last one that held, over
  // which serving.
  bool putting_back_ = false;
  std::optional<std::uint64_t> put_back_over_;
  bool ending_ = false;
};

}  // namespace plappino::desktop
