#include "platform/selection_keeper.h"

// Before Xlib.h, which defines names these headers use.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "base/subprocess.h"
#include "platform/clipboard_forms.h"
#include "platform/process_tree.h"
#include "platform/relaunch.h"
#include "platform/x_selection_rules.h"

namespace plappino::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kHeader = "PLAPPINO-AUSWAHL 1\n";
constexpr std::string_view kReady = "bereit\n";
// What the keeper reads at most: two selections of the clipboard's cap.
constexpr std::size_t kMaxInput = 2 * 64 * 1024 * 1024 + 64 * 1024;
// As many forms as a clipboard is kept with.
constexpr std::size_t kMaxForms = kMaxClipboardForms;
// The program's end waits until the keeper says it holds the selections:
// while it gets on (spends processor time: starting a large program on a
// busy machine takes long), up to the whole bound; a keeper that does
// nothing at all for the still bound is given up.
constexpr std::chrono::milliseconds kKeeperAnswer = 120s;
constexpr std::chrono::milliseconds kKeeperStill = 15s;
constexpr std::chrono::milliseconds kKeeperLook = 500ms;
// A reader that takes a large form in parts and stops asking for the next
// one is given up after this; at most this many such readers at once.
constexpr std::chrono::milliseconds kPartWait = 5s;
constexpr std::size_t kMaxTransfers = 16;
// The most one part carries, even where the server takes larger requests:
// a large form passes through the X server a little at a time.
constexpr std::size_t kPartBytes = 256 * 1024;
// The pairs a reader may ask for in one request for several forms.
constexpr long kMaxPairs = 256;

// --- what the parent hands over: a header, then per selection its name,
// owner and forms, each form its target, type (empty for the program's own
// text), format and byte count on a line each, then its bytes.

std::string encode(const std::vector<HeldSelection>& selections) {
  std::string out(kHeader);
  for (const auto& held : selections) {
    out += held.selection + "\n" + std::to_string(held.owner) + "\n" + std::to_string(held.forms.size()) + "\n";
    for (const auto& form : held.forms)
      out += form.target + "\n" + form.type + "\n" + std::to_string(form.format) + "\n" +
             std::to_string(form.bytes.size()) + "\n" + form.bytes;
  }
  return out;
}

// A form as the keeper holds it: views into the one copy of what it read.
struct KeptForm {
  std::string_view target;
  std::string_view type;
  int format = 8;
  std::string_view bytes;
};

struct KeptSelection {
  std::string_view selection;
  unsigned long owner = 0;
  std::vector<KeptForm> forms;
};

class Decoder {
 public:
  explicit Decoder(std::string_view input) : rest_(input) {}

  std::optional<std::vector<KeptSelection>> selections() {
    if (!rest_.starts_with(kHeader)) return std::nullopt;
    rest_.remove_prefix(kHeader.size());
    std::vector<KeptSelection> out;
    while (!rest_.empty()) {
      KeptSelection held;
      const auto name = line();
      const auto owner = number();
      const auto count = number();
      if (!name || !owner || !count || *count > kMaxForms) return std::nullopt;
      held.selection = *name;
      held.owner = *owner;
      for (std::size_t i = 0; i < *count; ++i) {
        const auto target = line();
        const auto type = line();
        const auto format = number();
        const auto size = number();
        if (!target || !type || !format || (*format != 8 && *format != 16 && *format != 32) || !size ||
            *size > rest_.size())
          return std::nullopt;
        held.forms.push_back({*target, *type, static_cast<int>(*format), rest_.substr(0, *size)});
        rest_.remove_prefix(*size);
      }
      out.push_back(std::move(held));
    }
    return out;
  }

 private:
  std::optional<std::string_view> line() {
    const auto end = rest_.find('\n');
    if (end == std::string_view::npos || end > 256) return std::nullopt;
    const auto out = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return out;
  }

  std::optional<unsigned long> number() {
    const auto text = line();
    if (!text || text->empty()) return std::nullopt;
    unsigned long value = 0;
    for (const char c : *text) {
      if (c < '0' || c > '9' || value > (~0UL - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
  }

  std::string_view rest_;
};

// Reads standard input whole, into one allocation of its size where that
// is known (the memory file it is handed), and then lets go of it: the
// memory file lives only as long as someone holds it open.
std::optional<std::string> read_input() {
  std::string input;
  struct stat info {};
  if (::fstat(0, &info) == 0 && info.st_size > 0) {
    if (static_cast<std::size_t>(info.st_size) > kMaxInput) return std::nullopt;
    input.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (input.size() + static_cast<std::size_t>(got) > kMaxInput) return std::nullopt;
    input.append(buffer, static_cast<std::size_t>(got));
  }
  // Standard input stays taken, by nothing, so no file opened later becomes it.
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing < 0 || ::dup2(nothing, 0) < 0) ::close(0);
  if (nothing > 0) ::close(nothing);
  return input;
}

// A text in Latin-1, as readers asking for STRING expect it; what Latin-1
// lacks becomes "?".
std::string latin1_from_utf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 2 && i + 1 < text.size() && lead <= 0xC3)
      out += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
    else
      out += length == 1 && lead < 0x80 ? static_cast<char>(lead) : '?';
    i += std::min(length, text.size() - i);
  }
  return out;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

struct FreeX {
  void operator()(unsigned char* data) const { XFree(data); }
};

// One selection the keeper offers.
struct Offer {
  Atom selection = None;
  bool owned = false;
  struct Form {
    Atom target;
    Atom type;  // what it is answered with
    int format;
    std::string_view items;  // as Xlib takes them (`client_items`)
  };
  std::vector<Form> forms;
};

struct Transfer {
  Window requestor;
  Atom property;
  const Offer::Form* form;
  std::size_t offset;
  Clock::time_point deadline;
};

class Keeper {
 public:
  Keeper(Display* display, std::vector<KeptSelection> held) : display_(display), held_(std::move(held)) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                            CWEventMask, &attributes);
    targets_ = atom("TARGETS");
    timestamp_ = atom("TIMESTAMP");
    multiple_ = atom("MULTIPLE");
    atom_pair_ = atom("ATOM_PAIR");
    incr_ = atom("INCR");
    // Without BIG-REQUESTS the server takes a quarter megabyte at most.
    const long max_request = XExtendedMaxRequestSize(display_);
    part_bytes_ = property_bytes_per_request(max_request > 0 ? max_request : XMaxRequestSize(display_), kPartBytes);
    for (const auto& held : held_) offers_.push_back(offer_of(held));
  }

  // Takes each selection over from the owner that handed it, in one step
  // no other program can come between. False when it owns none.
  bool take_over() {
    time_ = server_time();
    XGrabServer(display_);
    for (std::size_t i = 0; i < held_.size(); ++i) {
      Offer& offer = offers_[i];
      if (XGetSelectionOwner(display_, offer.selection) != held_[i].owner) continue;
      XSetSelectionOwner(display_, offer.selection, window_, time_);
      offer.owned = XGetSelectionOwner(display_, offer.selection) == window_;
    }
    XUngrabServer(display_);
    XFlush(display_);
    return owns_any();
  }

  void serve() {
    while (owns_any()) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, next_timeout());
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      drop_late_transfers();
    }
  }

 private:
  Atom atom(std::string_view name) { return XInternAtom(display_, std::string(name).c_str(), False); }

  // The forms another program offered, as they came; the program's own
  // text under every name readers ask a text for.
  Offer offer_of(const KeptSelection& held) {
    Offer offer;
    offer.selection = atom(held.selection);
    for (const KeptForm& form : held.forms) {
      if (form.type.empty()) continue;
      std::string_view items = form.bytes;
      if (form.format == 32) items = converted_.emplace_back(client_items(form.bytes, 32));
      offer.forms.push_back({atom(form.target), atom(form.type), form.format, items});
    }
    const auto offered = [&](Atom target) {
      return std::any_of(offer.forms.begin(), offer.forms.end(), [&](const Offer::Form& f) { return f.target == target; });
    };
    for (const KeptForm& form : held.forms) {
      if (!form.type.empty()) continue;
      const Atom utf8 = atom("UTF8_STRING");
      for (const char* text_form :
           {"UTF8_STRING", "TEXT", "text/plain;charset=utf-8", "text/plain;charset=UTF-8", "text/plain"})
        if (!offered(atom(text_form))) offer.forms.push_back({atom(text_form), utf8, 8, form.bytes});
      if (offered(XA_STRING)) continue;
      offer.forms.push_back({XA_STRING, XA_STRING, 8, converted_.emplace_back(latin1_from_utf8(form.bytes))});
    }
    return offer;
  }

  bool owns_any() const {
    return std::any_of(offers_.begin(), offers_.end(), [](const Offer& o) { return o.owned; });
  }

  // A time from the server, for taking the selections as ICCCM asks.
  Time server_time() {
    const Atom stamp = atom("PLAPPINO_TIME");
    XChangeProperty(display_, window_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  int next_timeout() const {
    if (transfers_.empty()) return -1;
    auto earliest = transfers_.front().deadline;
    for (const auto& t : transfers_) earliest = std::min(earliest, t.deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(earliest - Clock::now()).count();
    return static_cast<int>(std::max<long>(left, 0) + 1);
  }

  void drop_late_transfers() {
    const auto now = Clock::now();
    std::erase_if(transfers_, [&](const Transfer& t) { return t.deadline <= now; });
  }

  void handle(const XEvent& event) {
    if (event.type == SelectionClear) {
      for (auto& offer : offers_)
        if (offer.selection == event.xselectionclear.selection) offer.owned = false;
    } else if (event.type == SelectionRequest) {
      answer(event.xselectionrequest);
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      send_next_part(event.xproperty.window, event.xproperty.atom);
    }
  }

  const Offer* offer_for(Atom selection) const {
    for (const auto& offer : offers_)
      if (offer.selection == selection && offer.owned) return &offer;
    return nullptr;
  }

  void answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = give(request) ? property_of(request) : None;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  // Obsolete readers name no property: the target serves as one.
  static Atom property_of(const XSelectionRequestEvent& request) {
    return request.property == None ? request.target : request.property;
  }

  bool give(const XSelectionRequestEvent& request) {
    const Offer* offer = offer_for(request.selection);
    if (!offer) return false;
    // A request from before the keeper took the selection was meant for its owner then.
    if (request.time != CurrentTime && x_time_before(request.time, time_)) return false;
    if (request.target != multiple_) return convert(*offer, request.requestor, request.target, property_of(request));
    // Several forms at once: the reader's property lists (form, property)
    // pairs; each is converted, and a pair whose form cannot be had gets
    // None for its property.
    if (request.property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, request.requestor, request.property, 0, 2 * kMaxPairs, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success)
      return false;
    const std::unique_ptr<unsigned char, FreeX> held_data(data);
    if (!data || format != 32 || after > 0 || count % 2 != 0 || (type != atom_pair_ && type != XA_ATOM)) return false;
    // Xlib hands 32-bit items as longs.
    const auto* items = reinterpret_cast<const long*>(data);
    std::vector<long> pairs(items, items + count);
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      const auto target = static_cast<Atom>(pairs[i]);
      const auto property = static_cast<Atom>(pairs[i + 1]);
      if (property == None || target == multiple_ || !convert(*offer, request.requestor, target, property))
        pairs[i + 1] = None;
    }
    XChangeProperty(display_, request.requestor, request.property, atom_pair_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    return true;
  }

  // Puts one form, or the list of forms, or the time it was taken, into
  // the reader's property.
  bool convert(const Offer& offer, Window requestor, Atom target, Atom property) {
    if (target == targets_) {
      std::vector<long> list = {static_cast<long>(targets_), static_cast<long>(timestamp_),
                                static_cast<long>(multiple_)};
      for (const auto& form : offer.forms) list.push_back(static_cast<long>(form.target));
      XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
      return true;
    }
    if (target == timestamp_) {
      const long stamp = static_cast<long>(time_);
      XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&stamp), 1);
      return true;
    }
    const auto form = std::find_if(offer.forms.begin(), offer.forms.end(),
                                   [&](const Offer::Form& f) { return f.target == target; });
    if (form == offer.forms.end()) return false;
    const std::size_t item = client_item_size(form->format);
    if (form->items.size() / item * static_cast<std::size_t>(form->format / 8) <= part_bytes_) {
      XChangeProperty(display_, requestor, property, form->type, form->format, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(form->items.data()),
                      static_cast<int>(form->items.size() / item));
      return true;
    }
    // A new request into the same property replaces the one before.
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    if (transfers_.size() >= kMaxTransfers) return false;
    // In parts: each one once the reader deleted the one before.
    XSelectInput(display_, requestor, PropertyChangeMask);
    const long size = static_cast<long>(form->items.size() / item * static_cast<std::size_t>(form->format / 8));
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, &*form, 0, Clock::now() + kPartWait});
    return true;
  }

  void send_next_part(Window requestor, Atom property) {
    const auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (transfer == transfers_.end()) return;
    const Offer::Form& form = *transfer->form;
    // Whole items in each part; `part_bytes_` counts what goes over the wire.
    const std::size_t item = client_item_size(form.format);
    const std::size_t per_part = part_bytes_ / static_cast<std::size_t>(form.format / 8) * item;
    const std::size_t size = std::min(per_part, form.items.size() - transfer->offset);
    XChangeProperty(display_, requestor, property, form.type, form.format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(form.items.data() + transfer->offset),
                    static_cast<int>(size / item));
    XFlush(display_);
    transfer->offset += size;
    transfer->deadline = Clock::now() + kPartWait;
    // The empty part that ends it has gone out.
    if (size == 0) transfers_.erase(transfer);
  }

  Display* display_;
  std::vector<KeptSelection> held_;
  std::vector<Offer> offers_;
  // Forms made for serving (32-bit items as longs, the own text in
  // Latin-1). Stable addresses: the offers point into it.
  std::deque<std::string> converted_;
  std::vector<Transfer> transfers_;
  Window window_ = None;
  Time time_ = CurrentTime;
  std::size_t part_bytes_ = 0;
  Atom targets_ = None, timestamp_ = None, multiple_ = None, atom_pair_ = None, incr_ = None;
};

// Whether the keeper says it holds the selections within its bounds.
bool keeper_answers(Child& keeper) {
  const auto start = Clock::now();
  auto last_progress = start;
  std::optional<std::uint64_t> ticks = processor_ticks(keeper.pid());
  for (;;) {
    if (keeper.wait_for_output(kKeeperLook)) return true;
    const auto now = Clock::now();
    const auto spent = processor_ticks(keeper.pid());
    if (spent != ticks) last_progress = now;
    ticks = spent;
    if (!spent || keeper.wait_for(0ms) || now - last_progress >= kKeeperStill || now - start >= kKeeperAnswer)
      return keeper.wait_for_output(0ms);
  }
}

}  // namespace

bool hand_selections_to_keeper(const std::vector<HeldSelection>& selections, const std::filesystem::path& program) {
  if (selections.empty()) return true;
  // The contents go to the keeper in memory, never through a file.
  const int memory = ::memfd_create("plappino-auswahl", MFD_CLOEXEC);
  if (memory < 0) return false;
  const std::string input = encode(selections);
  bool written = true;
  for (std::size_t done = 0; written && done < input.size();) {
    const ssize_t n = ::write(memory, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  SpawnOptions options;
  options.argv = {(program.empty() ? own_executable() : program).string(), std::string(kSelectionKeeperArgument)};
  options.input_path = "/proc/self/fd/" + std::to_string(memory);
  options.out = Output::capture;
  // Its own process group: a Ctrl+C in the terminal the program ran in is
  // not meant for it.
  options.own_process_group = true;
  auto child = written ? Child::start(options) : Result<Child>(fail(""));
  ::close(memory);
  if (!child) return false;
  const bool ready = keeper_answers(*child);
  if (ready) child->detach();
  return ready;
}

int run_selection_keeper() {
  std::signal(SIGHUP, SIG_IGN);
  // The one copy of the forms: what is served are views into it.
  const auto input = read_input();
  if (!input) return 2;
  auto held = Decoder(*input).selections();
  if (!held) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  // A reader that went away while it was answered is no reason to end.
  XSetErrorHandler(ignore_error);
  Keeper keeper(display, std::move(*held));
  const bool owns = keeper.take_over();
  (void)!::write(1, kReady.data(), kReady.size());
  std::fclose(stdout);
  if (owns) keeper.serve();
  XCloseDisplay(display);
  return 0;
}

}  // namespace plappino::platform
