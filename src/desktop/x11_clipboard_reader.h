#pragma once
// The clipboard's contents kept to be put back after a paste, read ahead on
// a thread and an X connection of their own while the person speaks: the
// paste never waits on the clipboard's owner, another program that may be
// slow, silent or send without end. Every form it offers is read as it
// came, a picture once rather than in each of its encodings
// (`platform/clipboard_forms.h`), within a time limit per request and for
// all of it, a number of bytes counted as they arrive and a number of
// forms. Each form is kept as soon as it is read: a form that does not fit
// or comes too late costs itself alone, and the read says so.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "platform/clipboard_forms.h"
#include "platform/desktop_services.h"

namespace plappino::desktop {

class X11ClipboardReader {
 public:
  X11ClipboardReader();
  ~X11ClipboardReader();
  X11ClipboardReader(const X11ClipboardReader&) = delete;
  X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

  // Reads the clipboard from now on, and again whenever its owner changes,
  // until the next `take`.
  void read_ahead();
  // What was read of the present owner's clipboard, waiting at most `wait`
  // for a read under way to end (one is started when none was asked for
  // ahead), and a few seconds more while a form comes in parts without a
  // pause; after that, what it read so far, said not to be whole. Ends the
  // reading ahead.
  platform::KeptClipboard take(std::chrono::milliseconds wait);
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
