#include "desktop/x11_selection.h"

#include <X11/Xatom.h>

#include <mutex>
#include <string_view>

#include "desktop/x11_selection_connection.h"

namespace plappino::desktop {

namespace {

using Clock = SelectionConnection::Clock;
using Overflow = SelectionConnection::Overflow;

// More than the longest material a probe keeps (20,000 characters of up to
// four bytes each) even after blanks are trimmed; the rest is not read.
constexpr std::size_t kMaxBytes = 256 * 1024;

// Drops an incomplete UTF-8 sequence at the end, left where reading stopped.
void drop_partial_utf8_tail(std::string& text) {
  std::size_t start = text.size();
  int continuation = 0;
  while (start > 0 && continuation < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuation;
  }
  if (start == 0) return;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > 1 && continuation + 1 < length) text.resize(start - 1);
}

}  // namespace

struct X11Selection::Connection {
  std::mutex mutex;
  SelectionConnection x;
};

X11Selection::X11Selection() : connection_(std::make_unique<Connection>()) {}

X11Selection::~X11Selection() = default;

std::optional<std::string> X11Selection::text(bool front_only, std::chrono::milliseconds limit) {
  Connection& c = *connection_;
  std::scoped_lock lock(c.mutex);
  if (!c.x.ok()) return std::nullopt;
  const SelectionConnection::Deadlines deadlines{limit, Clock::now() + limit};
  const Window owner = c.x.owner(XA_PRIMARY);
  if (owner == None) return std::nullopt;
  if (front_only) {
    const auto front = c.x.active_window();
    if (!front || !c.x.same_client(*front, owner)) return std::nullopt;
  }
  // An answer to an earlier request that came too late is no answer to this one.
  c.x.forget_late_answers();
  auto answer = c.x.convert(XA_PRIMARY, c.x.atom("UTF8_STRING"), deadlines, kMaxBytes, Overflow::keep_first);
  std::optional<std::string> text;
  if (answer.answered()) {
    text = std::move(answer.bytes);
  } else {
    answer = c.x.convert(XA_PRIMARY, XA_STRING, deadlines, kMaxBytes, Overflow::keep_first);
    if (answer.answered()) text = utf8_from_latin1(answer.bytes);
  }
  if (text) drop_partial_utf8_tail(*text);
  return text;
}

}  // namespace plappino::desktop
