// A program that owns the clipboard the way a troublesome one does, for the
// tests: it never answers, answers late, sends without end, offers
// thousands of forms, or one form of hundreds of megabytes. It writes
// "owner" on standard output once it holds the clipboard, and "asked
// <form>" for each request for a form.
//
//   clipboard_owner silent
//   clipboard_owner slow <seconds>         every answer that late
//   clipboard_owner endless                the text, in parts without end
//   clipboard_owner many <count> answered|unanswered
//   clipboard_owner huge <megabytes>       an image/png of that size, in parts
//   clipboard_owner text-and-huge <megabytes>
//                                          the text, and such an image
//                                          announced with its whole size
//   clipboard_owner forms <count> <slow> <seconds>
//                                          the text and <count> - 1 forms of
//                                          their own ("Form <i>" each), the
//                                          form <slow> answered that late
//   clipboard_owner late <seconds> <file>  an image/png, the file's bytes,
//                                          answered that long after it is
//                                          asked, as an encoder works: also
//                                          once another program took the
//                                          clipboard meanwhile
//   clipboard_owner dripping <seconds> <file>
//                                          an image/png, the file's bytes,
//                                          in parts, each step (the first
//                                          answer, each part, the closing
//                                          empty one) that long after the
//                                          one before, as a busy owner
//   clipboard_owner offer (<form> <type> <format> <bytes>)...
//                                          these forms, each answered with
//                                          its type, format (8, 16, 32: the
//                                          bytes as items of 2 or 4 bytes)
//                                          and bytes; a form of type "-" is
//                                          never answered
//
// CLIPBOARD_OWNER_SELECTION=PRIMARY makes it own the PRIMARY selection
// instead.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/x_selection_rules.h"

namespace {

using plappino::platform::client_item_size;
using plappino::platform::client_items;

constexpr std::size_t kPart = 256 * 1024;

struct Transfer {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  std::size_t left = 0;  // bytes still to send; endless: never less
  bool endless = false;
  bool active = false;
  // The bytes sent, their last `left` still to go; none: filler.
  const std::string* bytes = nullptr;
};

int ignore_error(Display*, XErrorEvent*) { return 0; }

// A form of the offer mode.
struct Offered {
  Atom target;
  Atom type;  // None: never answered
  int format;
  std::string items;  // as Xlib takes them: 32-bit items as longs
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  XSetErrorHandler(ignore_error);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const char* selection = std::getenv("CLIPBOARD_OWNER_SELECTION");
  const Atom clipboard = XInternAtom(display, selection ? selection : "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom png = XInternAtom(display, "image/png", False);
  const Atom incr = XInternAtom(display, "INCR", False);

  std::vector<Atom> offered = {targets, utf8};
  const bool text_and_huge = mode == "text-and-huge";
  const bool dripping = mode == "dripping";
  if (mode == "huge" || mode == "late" || dripping) offered = {targets, png};
  if (text_and_huge) offered = {targets, utf8, png};
  if (mode == "many") {
    const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("application/x-form-" + std::to_string(i));
    std::vector<char*> pointers;
    for (auto& n : names) pointers.push_back(n.data());
    std::vector<Atom> atoms(names.size());
    XInternAtoms(display, pointers.data(), static_cast<int>(pointers.size()), False, atoms.data());
    offered.insert(offered.end(), atoms.begin(), atoms.end());
  }
  // The forms mode's own forms and how they answer.
  std::vector<Atom> own_forms;
  Atom late_form = None;
  unsigned late_seconds = 0;
  if (mode == "forms") {
    const int count = argc > 2 ? std::atoi(argv[2]) : 40;
    for (int i = 1; i < count; ++i) {
      own_forms.push_back(XInternAtom(display, ("application/x-form-" + std::to_string(i)).c_str(), False));
      offered.push_back(own_forms.back());
    }
    const int slow = argc > 3 ? std::atoi(argv[3]) : 0;
    if (slow >= 1 && slow < count) late_form = own_forms[static_cast<std::size_t>(slow - 1)];
    late_seconds = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0;
  }
  std::vector<Offered> offers;
  if (mode == "offer") {
    offered = {targets};  // no text of its own
    for (int i = 2; i + 3 < argc; i += 4) {
      const std::string type = argv[i + 1];
      const int format = std::atoi(argv[i + 2]);
      offers.push_back({XInternAtom(display, argv[i], False), type == "-" ? None : XInternAtom(display, argv[i + 1], False),
                        format, client_items(argv[i + 3], format)});
      offered.push_back(offers.back().target);
    }
  }
  const bool answers_forms = mode != "silent" && !(mode == "many" && argc > 3 && std::string(argv[3]) == "unanswered");
  const unsigned slow_seconds = mode == "slow" && argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  const unsigned png_seconds = (mode == "late" || dripping) && argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  std::string picture;
  if ((mode == "late" || dripping) && argc > 3) {
    std::ifstream in(argv[3], std::ios::binary);
    picture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::size_t huge_bytes = (mode == "huge" || text_and_huge) && argc > 2 ? std::strtoull(argv[2], nullptr, 10) * 1024 * 1024 : 0;

  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) return 1;
  std::printf("owner\n");
  std::fflush(stdout);

  const std::string text = "Inhalt des Besitzers";
  const std::vector<char> filler(kPart, 'x');
  Transfer transfer;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) return 0;
    if (event.type == PropertyNotify && transfer.active && event.xproperty.window == transfer.requestor &&
        event.xproperty.atom == transfer.property && event.xproperty.state == PropertyDelete) {
      const std::size_t size = transfer.endless ? kPart : std::min(kPart, transfer.left);
      const char* part = transfer.bytes ? transfer.bytes->data() + transfer.bytes->size() - transfer.left : filler.data();
      if (dripping) ::sleep(png_seconds);
      XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(part), static_cast<int>(size));
      if (!transfer.endless) transfer.left -= size;
      if (size == 0) transfer.active = false;
      XFlush(display);
      continue;
    }
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    if (request.target != targets) {
      char* name = XGetAtomName(display, request.target);
      std::printf("asked %s\n", name ? name : "?");
      std::fflush(stdout);
      if (name) XFree(name);
    }
    if (mode == "silent" || (request.target != targets && !answers_forms)) continue;
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const Offered& o) { return o.target == request.target; });
    if (offer != offers.end() && offer->type == None) continue;
    if (slow_seconds > 0) ::sleep(slow_seconds);
    if (request.target == late_form) ::sleep(late_seconds);
    // Requests are answered in the order they came: the one asked before
    // another program took the clipboard is answered before this one learns
    // of it.
    if ((mode == "late" || dripping) && request.target == png) ::sleep(png_seconds);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = request.property;
    if (request.target == targets) {
      XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
    } else if (mode == "late" && request.target == png) {
      XChangeProperty(display, request.requestor, request.property, png, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(picture.data()), static_cast<int>(picture.size()));
    } else if (offer != offers.end()) {
      XChangeProperty(display, request.requestor, request.property, offer->type, offer->format, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offer->items.data()),
                      static_cast<int>(offer->items.size() / client_item_size(offer->format)));
    } else if (dripping && request.target == png) {
      transfer = {request.requestor, request.property, png, picture.size(), false, true, &picture};
      XSelectInput(display, request.requestor, PropertyChangeMask);
      const long size = static_cast<long>(picture.size());
      XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
    } else if ((mode == "endless" && request.target == utf8) ||
               ((mode == "huge" || text_and_huge) && request.target == png)) {
      transfer = {request.requestor, request.property, request.target, huge_bytes, mode == "endless", true};
      XSelectInput(display, request.requestor, PropertyChangeMask);
      // The size announced is a lower bound: only what arrives tells.
      const long size = static_cast<long>(text_and_huge ? huge_bytes : kPart);
      XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
    } else {
      const auto own = std::find(own_forms.begin(), own_forms.end(), request.target);
      const std::string bytes = own == own_forms.end() ? text : "Form " + std::to_string(own - own_forms.begin() + 1);
      XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }
}
