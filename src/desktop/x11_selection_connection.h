#pragma once
// Asking a selection's owner for its contents on an X connection of our
// own, never on the toolkit's: the owner is another program, so every
// answer is waited for at most until a deadline and read at most up to a
// number of bytes, counted as they arrive (parts of a large answer too).
// Not shared between threads. Private to the desktop's sources: it brings
// Xlib's names with it.
#include <X11/Xlib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::desktop {

class SelectionConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Until when the owner may take to answer: each request (and each part of
  // an answer that comes in parts) by `request`, all of it by `whole`.
  struct Deadlines {
    std::chrono::milliseconds request;
    Clock::time_point whole;
  };

  // What to do with an answer larger than the room given.
  enum class Overflow {
    keep_first,  // keep its first bytes, take the rest unread (the owner finishes)
    give_up,     // keep nothing and stop asking for more
  };

  struct Answer {
    enum class Outcome { answered, refused, late, too_large, interrupted };
    Outcome status = Outcome::refused;
    // Items of `format` bits as X11 sends them (`platform/x_selection_rules.h`).
    std::string bytes;
    Atom type = None;
    int format = 8;
    bool answered() const { return status == Outcome::answered; }
  };

  SelectionConnection();
  ~SelectionConnection();
  SelectionConnection(const SelectionConnection&) = delete;
  SelectionConnection& operator=(const SelectionConnection&) = delete;

  bool ok() const { return display_ != nullptr && window_ != None; }
  Display* display() const { return display_; }
  Atom atom(const char* name) const;
  Window owner(Atom selection) const;
  // The atoms' names, in their order; an empty one for an atom the server
  // does not know (an owner may offer any number as a form).
  std::vector<std::string> atom_names(const std::vector<Atom>& atoms) const;
  std::optional<Window> active_window() const;
  // Windows a client creates share the bits above the resource-id mask.
  bool same_client(Window a, Window b) const;

  // Checked while waiting: true ends the wait with `interrupted`. `wake_fd`,
  // when readable, wakes the wait to check it.
  void set_interruption(int wake_fd, std::function<bool()> interrupted);
  // Told once the requests of a `convert_each` have reached the server, so
  // that the owner of the moment is the one asked, whoever takes the
  // selection after.
  void set_asked(std::function<void()> asked) { asked_ = std::move(asked); }

  // Drops whatever an owner still sends for an earlier request.
  void forget_late_answers();
  // The selection converted to `target`, at most `room` bytes of it.
  Answer convert(Atom selection, Atom target, const Deadlines& deadlines, std::size_t room, Overflow overflow);
  // The selection converted to each of `targets`, asked for all at once,
  // each into a property of its own: a form the owner never answers keeps
  // none of the others waiting. `answered` is told of each answer (by its
  // index in `targets`) as it is complete, in the order they come; the
  // answers share `room`, and the owner has `deadlines.request` for each
  // step of its work (its next answer or part). At most `kMaxAtOnce`.
  static constexpr std::size_t kMaxAtOnce = 64;
  void convert_each(Atom selection, const std::vector<Atom>& targets, const Deadlines& deadlines, std::size_t room,
                    Overflow overflow, const std::function<void(std::size_t, Answer)>& answered);
  // The forms the owner offers; empty when it does not tell.
  std::vector<Atom> targets(Atom selection, const Deadlines& deadlines);

 private:
  struct Property {
    Atom type = None;  // None: there is no such property
    int format = 8;
    std::string bytes;
    std::size_t size = 0;  // of the whole value, also what was not read
  };

  Window new_window();
  void leave_window();
  void destroy_old_windows();
  struct Request;
  // The next answer or part for the window, or the end of the owner's
  // window; false when the deadline passed or the wait was interrupted
  // (`interrupted_` tells).
  bool wait_for_answer(XEvent& event, Window owner, Clock::time_point deadline);
  // Whether the window holds the property.
  bool has_value(Atom property) const;
  Property take_property(Atom property, std::size_t room);
  // What an answer's first property tells, or a part of one sent in parts.
  void take_answer(Request& request, std::size_t room, Overflow overflow);
  void take_part(Request& request, std::size_t room, Overflow overflow);
  Clock::time_point next_deadline(const Deadlines& deadlines) const;
  Atom property_for(std::size_t index);

  Display* display_ = nullptr;
  Window window_ = None;
  // Windows left behind by cut-off requests, oldest first, with when.
  struct LeftWindow {
    Window window;
    Clock::time_point left;
  };
  std::deque<LeftWindow> left_windows_;
  // The properties answers are asked into, one per request at once.
  std::vector<Atom> properties_;
  Atom incr_ = None;
  int wake_fd_ = -1;
  std::function<bool()> interrupted_check_;
  std::function<void()> asked_;
  bool interrupted_ = false;
};

// STRING, the selection's Latin-1 text form, as UTF-8.
std::string utf8_from_latin1(std::string_view bytes);

}  // namespace plappino::desktop
