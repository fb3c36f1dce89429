#pragma once
// The clipboard's contents a paste could not wait for (a picture its owner
// still encodes when the text is there): read on after the paste took the
// clipboard, and put back once they came, but only over what the paste put
// there: whatever was copied meanwhile stays.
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

  explicit ComingClipboard(PutBack put_back) : put_back_(std::move(put_back)) {}

  // A read is left to end: what it brings goes to the receiver returned.
  // Contents that were coming before are no longer wanted.
  X11ClipboardReader::Late expect();
  // Put back over `over` once they came; `told` how it went.
  void restore_over(std::uint64_t over, Told told);
  // Whether contents still coming were to go back over `over`: a paste
  // takes them over, and they wait for its `restore_over`.
  bool take_over(std::uint64_t over);
  void forget();

 private:
  void came(std::uint64_t read, platform::KeptClipboard kept);
  // Puts back what came once both it and where it goes are known.
  void settle(std::unique_lock<std::mutex>& lock);

  PutBack put_back_;
  std::mutex mutex_;
  // The read whose contents are awaited; 0: none.
  std::uint64_t awaited_ = 0;
  std::uint64_t reads_ = 0;
  std::optional<platform::KeptClipboard> came_;
  std::optional<std::uint64_t> over_;
  Told told_;
};

}  // namespace plappino::desktop
