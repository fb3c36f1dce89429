#include "desktop/x11_clipboard_reader.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "base/guarded.h"
#include "desktop/x11_selection_connection.h"
#include "platform/clipboard_forms.h"

namespace plappino::desktop {

namespace {

using Clock = SelectionConnection::Clock;
using Answer = SelectionConnection::Answer;
using namespace std::chrono_literals;

// How long the owner may take to name its forms, for each step of its
// answers (the first answer, and each part of one sent in parts), and for
// all of them. The forms are asked for at once, so one never answered holds
// up no other. A picture is encoded on request, which alone takes seconds
// on a loaded machine, and comes in many parts, each of them slower there:
// an owner that still gets on is waited for well past what one step may
// take. The paste does not wait for the read.
constexpr std::chrono::milliseconds kFormsListLimit = 5s;
constexpr std::chrono::milliseconds kStepLimit = 15s;
constexpr std::chrono::milliseconds kWholeLimit = 2min;

// How many of the forms offered are looked at by name; the bound on the
// forms kept is far below.
constexpr std::size_t kMaxNamedForms = 1024;

// How long a take waits for the owner to name its forms, so that every one
// is asked for before the paste takes the clipboard (a request after that
// would reach the program itself). An owner answers that much at once; a
// read that cannot be left to end is not waited for.
constexpr std::chrono::milliseconds kAskWait = 1s;

}  // namespace

struct X11ClipboardReader::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool stopping = false;
  // Raised by each `take`: a read begun before it is not what it asked for.
  std::uint64_t takes = 0;
  // A read of the present owner is under way, or done: `kept` holds what
  // it read so far, and the take has it as it is. `read_for` is the take it
  // reads for; `asked` once every form it wants was asked for.
  bool reading = false;
  bool started = false;
  bool asked = false;
  std::uint64_t read_for = 0;
  platform::KeptClipboard kept;
  // Where each kept form stands in the plan.
  std::vector<std::size_t> order;
  // The take whose read goes on to its end, and who gets what it brought.
  std::optional<std::uint64_t> left_to_end;
  X11ClipboardReader::Late late;
  // Whether the read left to end brought a form, also once handed over.
  bool left_brought_any = false;
  int wake[2] = {-1, -1};

  // The text check has a connection of its own: it runs on the caller's
  // thread.
  std::mutex text_mutex;
  SelectionConnection text_connection;

  State() {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  }
  ~State() {
    for (const int fd : wake)
      if (fd >= 0) ::close(fd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void wake_reader() {
    if (wake[1] >= 0) (void)!::write(wake[1], "w", 1);
  }

  void drain_wake() {
    char buf[64];
    while (wake[0] >= 0 && ::read(wake[0], buf, sizeof buf) > 0) {
    }
  }

  bool is_armed(std::uint64_t for_take) {
    std::scoped_lock lock(mutex);
    return is_armed_locked(for_take);
  }

  bool is_armed_locked(std::uint64_t for_take) const {
    return !stopping && ((armed && takes == for_take) || left_to_end == for_take);
  }

  bool is_left_to_end(std::uint64_t for_take) {
    std::scoped_lock lock(mutex);
    return left_to_end == for_take;
  }

  // What the read left to end had, handed to its receiver; called without
  // the lock. Where the read went on, not said to be whole.
  X11ClipboardReader::Late hand_over_left_locked(platform::KeptClipboard& out, bool done) {
    out = std::move(kept);
    if (!done || reading) out.whole = false;
    kept = {};
    order.clear();
    started = false;
    left_to_end.reset();
    X11ClipboardReader::Late receiver = std::move(late);
    late = {};
    return receiver;
  }

  // A form read, kept at once: a take while others are still read has it.
  // The forms stay in the order they were planned in, whatever order the
  // owner answered in.
  void keep(std::uint64_t for_take, std::size_t planned, platform::ClipboardForm form) {
    std::scoped_lock lock(mutex);
    if (!is_armed_locked(for_take)) return;
    const auto at = std::upper_bound(order.begin(), order.end(), planned) - order.begin();
    order.insert(order.begin() + at, planned);
    kept.forms.insert(kept.forms.begin() + at, std::move(form));
    if (left_to_end == for_take) left_brought_any = true;
  }

  void lose_some(std::uint64_t for_take) {
    std::scoped_lock lock(mutex);
    if (is_armed_locked(for_take)) kept.whole = false;
  }
};

namespace {

class Reader {
 public:
  Reader(std::shared_ptr<X11ClipboardReader::State> state, XID own_client)
      : state_(std::move(state)), own_client_(own_client) {
    if (!x_.ok()) return;
    clipboard_ = x_.atom("CLIPBOARD");
    int error_base = 0;
    has_fixes_ = XFixesQueryExtension(x_.display(), &fixes_event_, &error_base);
    if (has_fixes_)
      XFixesSelectSelectionInput(x_.display(), DefaultRootWindow(x_.display()), clipboard_,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    XFlush(x_.display());
    x_.set_interruption(state_->wake[0], [this] { return interrupted(); });
    x_.set_asked([this] { note_asked(); });
  }

  void run() {
    for (;;) {
      const auto armed = wait_until_armed();
      if (!armed) return;
      const std::uint64_t take = *armed;
      owner_changed_ = false;
      {
        std::scoped_lock lock(state_->mutex);
        state_->reading = true;
        state_->started = true;
        state_->asked = false;
        state_->read_for = take;
        state_->kept = {};
        state_->order.clear();
      }
      current_take_ = take;
      const bool done = read_once();
      platform::KeptClipboard left;
      X11ClipboardReader::Late late;
      {
        std::scoped_lock lock(state_->mutex);
        state_->reading = false;
        state_->asked = true;
        if (state_->left_to_end == take) {
          late = state_->hand_over_left_locked(left, done);
        } else if (!done && state_->is_armed_locked(take)) {
          // What was read of an owner that went meanwhile is not its clipboard.
          state_->started = false;
          state_->kept = {};
          state_->order.clear();
        }
      }
      state_->changed.notify_all();
      if (late) late(std::move(left));
      if (done && state_->is_armed(take)) wait_for_owner_change(take);
    }
  }

 private:
  // Until a read is asked for (none: the reader stops); what the
  // connection heard meanwhile is old news.
  std::optional<std::uint64_t> wait_until_armed() {
    std::unique_lock lock(state_->mutex);
    for (;;) {
      if (state_->stopping) return std::nullopt;
      if (state_->armed) return state_->takes;
      lock.unlock();
      wait_for_events(-1);
      drop_events();
      lock.lock();
    }
  }

  // While the read stands for the clipboard: until its owner changes or the
  // read is taken.
  void wait_for_owner_change(std::uint64_t take) {
    while (state_->is_armed(take)) {
      if (drop_events()) return;
      wait_for_events(-1);
    }
  }

  void wait_for_events(int timeout_ms) {
    pollfd fds[2] = {{x_.ok() ? ConnectionNumber(x_.display()) : -1, POLLIN, 0}, {state_->wake[0], POLLIN, 0}};
    ::poll(fds, 2, timeout_ms);
    state_->drain_wake();
    if (x_.ok() && (fds[0].revents & POLLIN)) XEventsQueued(x_.display(), QueuedAfterReading);
  }

  // Empties the queue between reads (late answers of an owner to a window
  // left behind among them); true when the owner changed.
  bool drop_events() {
    if (!x_.ok()) return false;
    bool changed = false;
    while (XPending(x_.display()) > 0) {
      XEvent event;
      XNextEvent(x_.display(), &event);
      if (has_fixes_ && event.type == fixes_event_ + XFixesSelectionNotify) changed = true;
    }
    return changed;
  }

  // Takes the owner-change events off the queue, leaving the answers; true
  // when there was one.
  bool drop_owner_changes() {
    if (!has_fixes_) return false;
    bool any = false;
    XEvent event;
    while (XCheckTypedEvent(x_.display(), fixes_event_ + XFixesSelectionNotify, &event)) any = true;
    return any;
  }

  // A read left to end goes on whoever took the clipboard since: the paste
  // that left it took it.
  bool interrupted() {
    state_->drain_wake();
    if (drop_owner_changes()) owner_changed_ = true;
    return cut_off();
  }

  // Only the forms count: the list of them is no part of the clipboard,
  // and a paste that took it before they were asked would be asked instead.
  void note_asked() {
    if (!asking_forms_) return;
    {
      std::scoped_lock lock(state_->mutex);
      state_->asked = true;
    }
    state_->changed.notify_all();
  }

  // Keeps each form as it comes, asked for in the plan's order; false when the read was cut
  // off: the owner changed, or the forms are no longer wanted (what was
  // read by then was taken).
  bool read_once() {
    const std::uint64_t take = current_take_;
    if (!x_.ok()) {
      state_->lose_some(take);
      return true;
    }
    const Window owner = x_.owner(clipboard_);
    if (owner == None) return true;
    // What the program's own windows offer is taken in the process (from
    // memory, or from the toolkit); asked over X, its loop would answer
    // after the paste with the pasted text. Met here, it is not kept.
    if (own_client_ != None && x_.same_client(owner, own_client_)) {
      state_->lose_some(take);
      return true;
    }
    x_.forget_late_answers();
    asking_forms_ = false;
    const auto until = Clock::now() + kWholeLimit;
    auto offered = x_.targets(clipboard_, {kFormsListLimit, until});
    if (cut_off()) return false;
    if (offered.empty()) {
      state_->lose_some(take);
      return true;
    }
    const bool all_named = offered.size() <= kMaxNamedForms;
    if (!all_named) offered.resize(kMaxNamedForms);
    const auto names = x_.atom_names(offered);
    const platform::FormPlan plan = platform::plan_form_reads(names);
    if (!all_named || plan.cut) state_->lose_some(take);
    // The first form of each read, asked for all at once; a picture refused
    // in one form is asked for in the next.
    static_assert(platform::kMaxClipboardForms <= SelectionConnection::kMaxAtOnce);
    std::vector<std::size_t> form_of(plan.reads.size(), 0);
    std::vector<std::size_t> asking(plan.reads.size());
    for (std::size_t i = 0; i < asking.size(); ++i) asking[i] = i;
    std::size_t bytes = 0;
    bool interrupted = false;
    asking_forms_ = true;
    for (bool again_asked = false; !asking.empty() && !interrupted; again_asked = true) {
      // A form asked for again goes to the owner of the moment: no longer
      // the one read, once the paste took the clipboard.
      if (again_asked && x_.owner(clipboard_) != owner) {
        state_->lose_some(take);
        break;
      }
      std::vector<Atom> targets;
      for (const std::size_t read : asking) targets.push_back(atom_of(plan.reads[read].forms[form_of[read]], offered, names));
      std::vector<std::size_t> again;
      x_.convert_each(clipboard_, targets, {kStepLimit, until}, platform::kMaxClipboardBytes - bytes,
                      SelectionConnection::Overflow::give_up,
                      [&](std::size_t i, Answer answer) {
                        const std::size_t read = asking[i];
                        const auto& forms = plan.reads[read].forms;
                        switch (answer.status) {
                          case Answer::Outcome::interrupted: interrupted = true; return;
                          case Answer::Outcome::refused:
                            if (++form_of[read] < forms.size()) again.push_back(read);
                            return;
                          case Answer::Outcome::answered: break;
                          // Too large, or not in time: that form is lost, the others are kept.
                          default: state_->lose_some(take); return;
                        }
                        const std::string& form = forms[form_of[read]];
                        // A form is served under the type it came with; with none, under its own name.
                        std::string type = answer.type == None ? form : name_of(answer.type, offered, names);
                        if (!platform::can_be_handed_on(type)) {
                          state_->lose_some(take);
                          return;
                        }
                        bytes += answer.bytes.size();
                        state_->keep(take, read, {form, std::move(answer.bytes), std::move(type), answer.format});
                      });
      asking = std::move(again);
    }
    return !interrupted;
  }

  static Atom atom_of(const std::string& form, const std::vector<Atom>& offered, const std::vector<std::string>& names) {
    return offered[static_cast<std::size_t>(std::find(names.begin(), names.end(), form) - names.begin())];
  }

  // The name of the type an owner answered with: nearly always one of the
  // forms it offered, named already; another is asked of the server.
  std::string name_of(Atom type, const std::vector<Atom>& offered, const std::vector<std::string>& names) {
    const auto at = std::find(offered.begin(), offered.end(), type);
    if (at != offered.end()) return names[static_cast<std::size_t>(at - offered.begin())];
    return x_.atom_names({type}).front();
  }

  bool cut_off() {
    return (owner_changed_ && !state_->is_left_to_end(current_take_)) || !state_->is_armed(current_take_);
  }

  std::shared_ptr<X11ClipboardReader::State> state_;
  XID own_client_ = None;
  SelectionConnection x_;
  Atom clipboard_ = None;
  bool has_fixes_ = false;
  int fixes_event_ = 0;
  bool owner_changed_ = false;
  bool asking_forms_ = false;
  std::uint64_t current_take_ = 0;
};

}  // namespace

X11ClipboardReader::X11ClipboardReader(XID own_client) : state_(std::make_shared<State>()) {
  thread_ = spawn_thread("clipboard-reader", [state = state_, own_client] { Reader(state, own_client).run(); });
}

X11ClipboardReader::~X11ClipboardReader() {
  {
    std::scoped_lock lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake_reader();
  if (thread_.joinable()) (void)thread_.join();
}

void X11ClipboardReader::read_ahead() {
  {
    std::scoped_lock lock(state_->mutex);
    if (state_->armed) return;
    state_->armed = true;
  }
  state_->wake_reader();
}

void X11ClipboardReader::stop_reading_ahead() {
  {
    std::scoped_lock lock(state_->mutex);
    if (!state_->armed) return;
    state_->armed = false;
    ++state_->takes;
  }
  state_->wake_reader();
}

bool X11ClipboardReader::left_read_brought_any() {
  std::scoped_lock lock(state_->mutex);
  return state_->left_brought_any;
}

platform::KeptClipboard X11ClipboardReader::take(std::chrono::milliseconds wait, Late late) {
  std::unique_lock lock(state_->mutex);
  // A read an earlier take left to end is of a clipboard gone by now.
  platform::KeptClipboard earlier;
  Late earlier_late;
  if (state_->left_to_end) earlier_late = state_->hand_over_left_locked(earlier, false);
  state_->left_brought_any = false;
  state_->armed = true;
  const std::uint64_t take = state_->takes;
  lock.unlock();
  state_->wake_reader();
  if (earlier_late) earlier_late(std::move(earlier));
  lock.lock();
  const auto own_read = [&] { return state_->started && state_->read_for == take; };
  const auto done = [&] { return own_read() && !state_->reading; };
  const auto since = Clock::now();
  state_->changed.wait_until(lock, since + wait, done);
  if (late) state_->changed.wait_until(lock, since + std::max(wait, kAskWait), [&] { return own_read() && state_->asked; });
  platform::KeptClipboard kept;
  if (!done() && late && own_read() && state_->asked) {
    // Goes on to its end; what it brings goes to `late`.
    state_->left_to_end = take;
    state_->late = std::move(late);
    state_->left_brought_any = !state_->kept.forms.empty();
    kept.coming = true;
  } else if (own_read()) {
    // What was read by now, moved, not copied: a kept image may be tens of
    // megabytes. A read still under way keeps the forms it had.
    kept = std::move(state_->kept);
    if (state_->reading) kept.whole = false;
    state_->kept = {};
    state_->order.clear();
    state_->started = false;
  } else {
    kept.whole = false;
  }
  state_->armed = false;
  ++state_->takes;
  lock.unlock();
  // A read under way stops, unless left to end.
  state_->wake_reader();
  return kept;
}

std::optional<std::string> X11ClipboardReader::text(std::size_t room, std::chrono::milliseconds limit) {
  std::scoped_lock lock(state_->text_mutex);
  SelectionConnection& x = state_->text_connection;
  if (!x.ok()) return std::nullopt;
  const Atom clipboard = x.atom("CLIPBOARD");
  if (x.owner(clipboard) == None) return std::nullopt;
  x.forget_late_answers();
  const SelectionConnection::Deadlines deadlines{limit, Clock::now() + limit};
  auto answer = x.convert(clipboard, x.atom("UTF8_STRING"), deadlines, room, SelectionConnection::Overflow::keep_first);
  if (!answer.answered()) return std::nullopt;
  return std::move(answer.bytes);
}

}  // namespace plappino::desktop
