#pragma once
// The clipboard's contents kept to be put back after a paste, read ahead on
// a thread and an X connection of their own while the person speaks: the
// paste never waits on the clipboard's owner, another program that may be
// slow, silent or send without end. Every form it offers is read as it
// came, a picture once rather than in each of its encodings
// (`platform/clipboard_forms.h`), within a time limit per request and for
// all of it, a number of bytes counted as they arrive and a number of
// forms. Each form is kept as soon as it is read: a form that does not fit
// or comes too late costs itself alone, and the read says so. A read the
// paste cannot wait for (a picture its owner still encodes) goes on to its
// end after the paste took the clipboard, and is handed over then.
#include <X11/X.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "platform/clipboard_forms.h"
#include "platform/desktop_services.h"

namespace plappino::desktop {

class X11ClipboardReader {
 public:
  // What a read left to end after its take brought.
  using Late = std::function<void(platform::KeptClipboard)>;

  // `own_client`: a resource of the program's own connection to the
  // display (none: there is none); what the program offers itself is never
  // read over X, and a read that meets it says it kept nothing of it.
  explicit X11ClipboardReader(XID own_client = None);
  ~X11ClipboardReader();
  X11ClipboardReader(const X11ClipboardReader&) = delete;
  X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

  // Reads the clipboard from now on, and again whenever its owner changes,
  // until the next `take`.
  void read_ahead();
  // What was read of the present owner's clipboard, waiting at most `wait`
  // for a read under way to end (one is started when none was asked for
  // ahead). A read still under way then, whose forms were all asked for,
  // goes on to its end whoever takes the clipboard meanwhile, and `late`
  // gets what it brought: the take is said to be `coming` and holds
  // nothing. Without `late`, or where the owner was not asked in time, what
  // was read so far, said not to be whole. Ends the reading ahead, and a
  // read an earlier take left to end (its `late` gets what it had).
  platform::KeptClipboard take(std::chrono::milliseconds wait, Late late = {});
  // Ends the reading ahead, leaving a read an earlier take left to end.
  void stop_reading_ahead();
  // Whether the read the last take left to end has brought a form by now.
  bool left_read_brought_any();
  // The clipboard's text now, at most `room` bytes of it; none without an
  // answer within `limit`.
  std::optional<std::string> text(std::size_t room, std::chrono::milliseconds limit);

  // Shared with the reading thread.
  struct State;

 private:
  std::shared_ptr<State> state_;
  GuardedThread thread_;
};

}  // namespace plappino::desktop
