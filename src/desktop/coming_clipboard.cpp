#include "desktop/coming_clipboard.h"

#include <algorithm>

#include "platform/clipboard_forms.h"

namespace plappino::desktop {
namespace {

platform::LateRestore how_it_went(const platform::KeptClipboard& kept) {
  if (kept.whole) return platform::LateRestore::whole;
  if (kept.forms.empty()) return platform::LateRestore::lost;
  const bool only_text = std::all_of(kept.forms.begin(), kept.forms.end(),
                                     [](const platform::ClipboardForm& form) { return platform::is_text_form(form.target); });
  return only_text ? platform::LateRestore::only_text : platform::LateRestore::in_part;
}

}  // namespace

X11ClipboardReader::Late ComingClipboard::expect() {
  Told dropped;
  std::uint64_t read = 0;
  {
    std::scoped_lock lock(mutex_);
    dropped = std::move(told_);
    told_ = {};
    came_.reset();
    over_.reset();
    awaited_ = read = ++reads_;
  }
  if (dropped) dropped(platform::LateRestore::replaced);
  return [self = shared_from_this(), read](platform::KeptClipboard kept) { self->came(read, std::move(kept)); };
}

void ComingClipboard::restore_over(std::uint64_t over, Told told) {
  std::unique_lock lock(mutex_);
  if (awaited_ == 0) {
    lock.unlock();
    told(platform::LateRestore::replaced);
    return;
  }
  Told dropped = std::move(told_);
  told_ = std::move(told);
  over_ = over;
  if (dropped) {
    lock.unlock();
    dropped(platform::LateRestore::replaced);
    lock.lock();
  }
  settle(lock);
}

bool ComingClipboard::take_over(std::uint64_t over) {
  std::scoped_lock lock(mutex_);
  if (awaited_ == 0 || over_ != over) return false;
  over_.reset();
  return true;
}

void ComingClipboard::forget() {
  std::scoped_lock lock(mutex_);
  awaited_ = 0;
  came_.reset();
  over_.reset();
  told_ = {};
}

void ComingClipboard::came(std::uint64_t read, platform::KeptClipboard kept) {
  std::unique_lock lock(mutex_);
  if (read != awaited_) return;
  came_ = std::move(kept);
  settle(lock);
}

void ComingClipboard::settle(std::unique_lock<std::mutex>& lock) {
  if (!came_ || !over_ || !told_) return;
  const platform::KeptClipboard kept = std::move(*came_);
  const std::uint64_t over = *over_;
  const Told told = std::move(told_);
  awaited_ = 0;
  came_.reset();
  over_.reset();
  told_ = {};
  lock.unlock();
  const bool held = put_back_(kept.forms, over);
  told(held ? how_it_went(kept) : platform::LateRestore::replaced);
}

}  // namespace plappino::desktop
