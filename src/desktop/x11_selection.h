#pragma once
// X11's PRIMARY selection, read on a connection of its own: the text
// highlighted in a window, which its owner hands to whoever asks. No key
// is pressed for it, so the window in front (a terminal running a command,
// say) never sees anything of the reading.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace plappino::desktop {

class X11Selection {
 public:
  X11Selection();
  ~X11Selection();
  X11Selection(const X11Selection&) = delete;
  X11Selection& operator=(const X11Selection&) = delete;

  // The selection's text, waiting at most `limit` for its owner. With
  // `front_only`, only when the program of the window in front holds it: a
  // selection left in another window is not what the person points at.
  // None without a selection, without an answer, or when it is no text.
  std::optional<std::string> text(bool front_only, std::chrono::milliseconds limit);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace plappino::desktop
