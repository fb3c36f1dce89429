#include "desktop/coming_clipboard.h"

#include <algorithm>
#include <vector>

#include "platform/clipboard_forms.h"

namespace plappino::desktop {
namespace {

using namespace std::chrono_literals;

// Longer than a put-back takes: it waits for the main thread within a
// bound of its own.
constexpr std::chrono::milliseconds kPutBackWait = 5s;

platform::LateRestore how_it_went(const platform::KeptClipboard& kept) {
  if (kept.whole) return platform::LateRestore::whole;
  if (kept.forms.empty()) return platform::LateRestore::lost;
  const bool only_text = std::all_of(kept.forms.begin(), kept.forms.end(),
                                     [](const platform::ClipboardForm& form) { return platform::is_text_form(form.target); });
  return only_text ? platform::LateRestore::only_text : platform::LateRestore::in_part;
}

}  // namespace

X11ClipboardReader::Late ComingClipboard::expect(std::uint64_t pasting) {
  Told dropped;
  std::uint64_t read = 0;
  {
    std::scoped_lock lock(mutex_);
    if (!ending_) {
      dropped = std::move(told_);
      clear();
      pasting_ = pasting;
      awaited_ = read = ++reads_;
    }
  }
  if (dropped) dropped(platform::LateRestore::replaced);
  return [self = shared_from_this(), read](platform::KeptClipboard kept) { self->came(read, std::move(kept)); };
}

void ComingClipboard::restore_over(std::uint64_t over, Told told) {
  std::unique_lock lock(mutex_);
  if (awaited_ == 0 || ending_) {
    lock.unlock();
    told(platform::LateRestore::replaced);
    return;
  }
  Told dropped = std::move(told_);
  told_ = std::move(told);
  over_ = over;
  taken_from_.reset();
  if (dropped) {
    lock.unlock();
    dropped(platform::LateRestore::replaced);
    lock.lock();
  }
  settle(std::move(lock));
}

ComingClipboard::TakeOver ComingClipboard::take_over(std::uint64_t over, std::uint64_t pasting) {
  std::unique_lock lock(mutex_);
  // A put-back under way decides whether the serving looked at is still there.
  changed_.wait_for(lock, kPutBackWait, [&] { return !putting_back_; });
  if (ending_ || putting_back_) return TakeOver::nothing_coming;
  if (awaited_ != 0 && over_ == over) {
    taken_from_ = over_;
    over_.reset();
    pasting_ = pasting;
    return TakeOver::taken;
  }
  return put_back_over_ == over ? TakeOver::came_back : TakeOver::nothing_coming;
}

void ComingClipboard::forget() {
  std::unique_lock lock(mutex_);
  if (ending_) return;
  if (awaited_ != 0 && taken_from_) {
    // The paste that took them over did not get to put them back: they go
    // over what it found, should the clipboard still hold it.
    over_ = taken_from_;
    taken_from_.reset();
    settle(std::move(lock));
    return;
  }
  clear();
}

std::optional<platform::LateRestore> ComingClipboard::finish(Clock::time_point until) {
  std::unique_lock lock(mutex_);
  ending_ = true;
  changed_.wait_until(lock, until, [&] { return awaited_ == 0 || (came_ && !putting_back_); });
  if (awaited_ == 0 || putting_back_) return std::nullopt;
  // Where the paste that waits for them did not get to ask, they go over
  // its text, or over what it found should it not have served its own yet.
  std::vector<std::uint64_t> over;
  if (over_) over.push_back(*over_);
  if (!over_) over.push_back(pasting_);
  if (!over_ && taken_from_) over.push_back(*taken_from_);
  const std::optional<platform::KeptClipboard> kept = std::move(came_);
  clear();
  lock.unlock();
  for (const std::uint64_t serving : over)
    if (put_back_(kept ? kept->forms : platform::ClipboardContents{}, serving))
      return kept ? how_it_went(*kept) : platform::LateRestore::lost;
  return platform::LateRestore::replaced;
}

void ComingClipboard::came(std::uint64_t read, platform::KeptClipboard kept) {
  std::unique_lock lock(mutex_);
  if (read == 0 || read != awaited_) return;
  came_ = std::move(kept);
  changed_.notify_all();
  settle(std::move(lock));
}

void ComingClipboard::settle(std::unique_lock<std::mutex> lock) {
  if (ending_ || putting_back_ || !came_ || !over_ || !told_) return;
  const std::uint64_t read = awaited_;
  const std::uint64_t over = *over_;
  platform::KeptClipboard kept = std::move(*came_);
  came_.reset();
  Told told = std::move(told_);
  told_ = {};
  putting_back_ = true;
  lock.unlock();
  const bool held = put_back_(kept.forms, over);
  lock.lock();
  putting_back_ = false;
  if (!held && ending_ && awaited_ == read) {
    // The program's end stopped the main thread before it served them: the
    // end puts them back itself.
    came_ = std::move(kept);
    over_ = over;
    changed_.notify_all();
    return;
  }
  // A paste that asked meanwhile asked for what is settled now.
  Told asked_meanwhile;
  if (awaited_ == read) {
    asked_meanwhile = std::move(told_);
    clear();
  }
  if (held) put_back_over_ = over;
  changed_.notify_all();
  lock.unlock();
  told(held ? how_it_went(kept) : platform::LateRestore::replaced);
  if (asked_meanwhile) asked_meanwhile(platform::LateRestore::replaced);
}

void ComingClipboard::clear() {
  awaited_ = 0;
  came_.reset();
  over_.reset();
  told_ = {};
  taken_from_.reset();
}

}  // namespace plappino::desktop
