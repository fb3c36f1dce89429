#include "desktop/x11_desktop_services.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "desktop/coming_clipboard.h"
#include "desktop/toolkit_clipboard.h"
#include "desktop/x11_clipboard_reader.h"
#include "desktop/x11_key_strokes.h"
#include "desktop/x11_keycodes.h"
#include "desktop/x11_selection.h"
#include "platform/clipboard_forms.h"
#include "platform/key_events.h"
#include "platform/selection_keeper.h"
#include "platform/x_selection_rules.h"

namespace plappino::desktop {

namespace {

// How long a paste waits for another owner's text when it checks whether
// the clipboard still holds its own.
constexpr std::chrono::milliseconds kTextWait{500};
// Room for the text read back: more than any paste.
constexpr std::size_t kTextRoom = 64 * 1024 * 1024;

constexpr std::uint64_t kControlFlag = 0x40000;
constexpr std::uint64_t kOptionFlag = 0x80000;

// Changes of the clipboard's owner, by anyone.
std::atomic<std::int64_t> g_clipboard_changes{0};
// The program's servings of a board, counted: the one that is still there
// is known by its count.
std::atomic<std::uint64_t> g_servings{0};

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }
GtkClipboard* selection() { return gtk_clipboard_get(GDK_SELECTION_PRIMARY); }

struct KeptForms {
  platform::ClipboardContents forms;
  std::uint64_t serial = 0;  // of `g_servings`
};

// A kept form's items as the toolkit takes them: 32-bit items as longs,
// and atoms as the toolkit's own, which it turns back into X11's.
std::string toolkit_items(const platform::ClipboardForm& form, GdkDisplay* display) {
  std::string items = platform::client_items(form.bytes, form.format);
  if (form.format != 32 || (form.type != "ATOM" && form.type != "ATOM_PAIR")) return items;
  std::string atoms;
  for (std::size_t at = 0; at + sizeof(long) <= items.size(); at += sizeof(long)) {
    long xatom = 0;
    std::memcpy(&xatom, items.data() + at, sizeof xatom);
    const GdkAtom atom = gdk_x11_xatom_to_atom_for_display(display, static_cast<Atom>(xatom));
    atoms.append(reinterpret_cast<const char*>(&atom), sizeof atom);
  }
  return atoms;
}

void give_form(GtkClipboard* board, GtkSelectionData* data, guint index, gpointer kept) {
  const auto& forms = static_cast<KeptForms*>(kept)->forms;
  if (index >= forms.size()) return;
  const platform::ClipboardForm& form = forms[index];
  if (form.is_own_text()) {
    // The toolkit encodes the program's text for the forms it knows; the
    // others are UTF-8 by their name.
    if (gtk_selection_data_set_text(data, form.bytes.data(), static_cast<gint>(form.bytes.size()))) return;
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(form.bytes.data()), static_cast<gint>(form.bytes.size()));
    return;
  }
  // What another program offered goes out as it came.
  const std::string items = toolkit_items(form, gtk_clipboard_get_display(board));
  gtk_selection_data_set(data, gdk_atom_intern(form.type.c_str(), FALSE), form.format,
                         reinterpret_cast<const guchar*>(items.data()), static_cast<gint>(items.size()));
}

// What the program offers on the clipboard and on the selection now, to be
// handed on when it ends. Main thread only.
KeptForms*& served(GtkClipboard* board) {
  static KeptForms* on_clipboard = nullptr;
  static KeptForms* on_selection = nullptr;
  // Told by the board itself: it may be let go of while its display closes.
  return gtk_clipboard_get_selection(board) == GDK_SELECTION_CLIPBOARD ? on_clipboard : on_selection;
}

void forget_forms(GtkClipboard* board, gpointer kept) {
  if (served(board) == kept) served(board) = nullptr;
  delete static_cast<KeptForms*>(kept);
}

// Offers the forms on the clipboard or selection: the program's own text
// under every form a text is asked for in, what another program offered
// under its own. Main thread only.
void serve(GtkClipboard* board, platform::ClipboardContents forms) {
  auto* kept = new KeptForms{std::move(forms), ++g_servings};
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  for (std::size_t i = 0; i < kept->forms.size(); ++i) {
    const platform::ClipboardForm& form = kept->forms[i];
    if (!form.is_own_text()) {
      gtk_target_list_add(list, gdk_atom_intern(form.target.c_str(), FALSE), 0, static_cast<guint>(i));
      continue;
    }
    for (const std::string_view target : platform::kTextTargets)
      gtk_target_list_add(list, gdk_atom_intern(std::string(target).c_str(), FALSE), 0, static_cast<guint>(i));
  }
  gint count = 0;
  GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // Owning it with no form at all empties it for every reader.
  static const GtkTargetEntry none{const_cast<gchar*>("PLAPPINO_NOTHING"), 0, 0};
  if (gtk_clipboard_set_with_data(board, count > 0 ? entries : &none, static_cast<guint>(count), give_form,
                                  forget_forms, kept))
    served(board) = kept;
  else
    delete kept;
  gtk_target_table_free(entries, count);
}

// What `take` makes of the forms the program itself offers on a board,
// taken from memory. Asked over X, the answer would come from the main
// thread, which may be busy for a moment just after a paste (the bar, the
// page): a slow answer must not be taken for a board someone else took.
// None where another program owns it, or where the main thread does not get
// to the question in time.
template <class Take>
auto from_own_board(MainThread& main, GtkClipboard* board, GdkAtom atom, Take take)
    -> std::optional<decltype(take(KeptForms{}))> {
  std::optional<decltype(take(KeptForms{}))> own;
  main.run_wait(
      [&] {
        const KeptForms* kept = served(board);
        if (kept && gdk_selection_owner_get(atom)) own = take(*kept);
      },
      MainThread::kLimit);
  return own;
}

// The text in UTF-8: the program's own, or one kept in that form.
std::optional<std::string> text_form(const KeptForms& kept) {
  for (const auto& form : kept.forms)
    if (form.target == "UTF8_STRING") return form.bytes;
  return std::nullopt;
}

KeptForms all_forms(const KeptForms& kept) { return kept; }

// Where the program serves this text alone: what it served, counted.
std::optional<std::uint64_t> serving_of_text(MainThread& main, std::string_view text) {
  const auto serial = from_own_board(main, clipboard(), GDK_SELECTION_CLIPBOARD,
                                     [text](const KeptForms& kept) -> std::optional<std::uint64_t> {
                                       if (kept.forms.size() != 1 || !kept.forms[0].is_own_text() ||
                                           kept.forms[0].bytes != text)
                                         return std::nullopt;
                                       return kept.serial;
                                     });
  return serial ? *serial : std::nullopt;
}

// Serves the forms where the clipboard still holds the program's serving
// `over`; whether it did. A clipboard manager keeps what is put back once
// the program ends.
bool put_back_over(MainThread& main, const platform::ClipboardContents& forms, std::uint64_t over) {
  bool held = false;
  main.run_wait(
      [&] {
        const KeptForms* kept = served(clipboard());
        held = kept && kept->serial == over && gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD);
        if (!held || forms.empty()) return;
        serve(clipboard(), forms);
        gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
      },
      MainThread::kLimit);
  return held;
}

// The window manager's properties, read on a connection of our own.
class WindowProperties {
 public:
  WindowProperties() : display_(XOpenDisplay(nullptr)) {}
  ~WindowProperties() {
    if (display_) XCloseDisplay(display_);
  }
  WindowProperties(const WindowProperties&) = delete;
  WindowProperties& operator=(const WindowProperties&) = delete;

  // None where no X11 window has the keyboard: the window manager names no
  // active window (on a Wayland session a Wayland program has it, or no
  // window was ever active).
  std::optional<platform::RunningApplication> frontmost() {
    std::scoped_lock lock(mutex_);
    if (!display_) return std::nullopt;
    if (!cardinals(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW))
      return focus_of_unmanaged_display();
    const auto window = active_window();
    // A window manager may name a window active that the keyboard does not
    // reach (one that should not have been given the focus at all).
    if (!window || keyboard_reaches_nothing()) return std::nullopt;
    // Some programs (xterm among them) do not tell their process: 0 then,
    // which never matches this program or a window to bring forward.
    const auto pid = cardinal(*window, "_NET_WM_PID");
    platform::RunningApplication app;
    app.pid = pid && *pid <= INT32_MAX ? static_cast<std::int32_t>(*pid) : 0;
    XClassHint hint{};
    if (XGetClassHint(display_, *window, &hint)) {
      if (hint.res_class) app.bundle_id = std::string(hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    return app;
  }

  bool activate(std::int32_t pid) {
    std::scoped_lock lock(mutex_);
    const auto window = window_of(pid);
    if (!window) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the request of the person
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display_);
    return true;
  }

  std::optional<std::string> title(std::int32_t pid) {
    std::scoped_lock lock(mutex_);
    auto window = active_window();
    if (!window || cardinal(*window, "_NET_WM_PID") != static_cast<unsigned long>(pid)) window = window_of(pid);
    if (!window) return std::nullopt;
    return text_property(*window, "_NET_WM_NAME", "UTF8_STRING");
  }

  std::optional<std::u16string> printed(unsigned keycode) {
    std::scoped_lock lock(mutex_);
    return x11_printed(display_, keycode);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  std::optional<std::vector<unsigned long>> cardinals(Window window, const char* name, Atom type) {
    if (!display_) return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(name), 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) != Success ||
        !data || format != 32) {
      if (data) XFree(data);
      return std::nullopt;
    }
    const auto* values = reinterpret_cast<unsigned long*>(data);
    std::vector<unsigned long> out(values, values + count);
    XFree(data);
    return out;
  }

  std::optional<unsigned long> cardinal(Window window, const char* name) {
    auto values = cardinals(window, name, XA_CARDINAL);
    if (!values || values->empty()) return std::nullopt;
    return values->front();
  }

  bool keyboard_reaches_nothing() {
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display_, &focus, &revert_to);
    return focus == None;
  }

  // Without a window manager the keys go to the X input focus: a window of
  // a program that cannot be told, unless the focus is nowhere.
  std::optional<platform::RunningApplication> focus_of_unmanaged_display() {
    if (keyboard_reaches_nothing()) return std::nullopt;
    return platform::RunningApplication{};
  }

  std::optional<Window> active_window() {
    if (!display_) return std::nullopt;
    auto values = cardinals(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!values || values->empty() || values->front() == 0) return std::nullopt;
    return static_cast<Window>(values->front());
  }

  std::optional<Window> window_of(std::int32_t pid) {
    if (!display_) return std::nullopt;
    auto clients = cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (!clients) return std::nullopt;
    // The topmost window of the process.
    for (auto it = clients->rbegin(); it != clients->rend(); ++it)
      if (cardinal(static_cast<Window>(*it), "_NET_WM_PID") == static_cast<unsigned long>(pid))
        return static_cast<Window>(*it);
    return std::nullopt;
  }

  std::optional<std::string> text_property(Window window, const char* name, const char* type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(name), 0, 4096, False, atom(type), &actual, &format, &count,
                           &after, &data) != Success ||
        !data || format != 8) {
      if (data) XFree(data);
      return std::nullopt;
    }
    std::string out(reinterpret_cast<char*>(data), count);
    XFree(data);
    return out;
  }

  std::mutex mutex_;
  Display* display_;
};

}  // namespace

std::optional<std::string_view> code_of_system_key(std::uint16_t key_code) {
  static constexpr std::string_view kCodes[] = {
      "KeyA",      "KeyS",   "KeyD",     "KeyF",         "KeyH",       "KeyG",   "KeyZ",         "KeyX",
      "KeyC",      "KeyV",   "IntlBackslash", "KeyB",    "KeyQ",       "KeyW",   "KeyE",         "KeyR",
      "KeyY",      "KeyT",   "Digit1",   "Digit2",       "Digit3",     "Digit4", "Digit6",       "Digit5",
      "Equal",     "Digit9", "Digit7",   "Minus",        "Digit8",     "Digit0", "BracketRight", "KeyO",
      "KeyU",      "BracketLeft", "KeyI", "KeyP",        "Enter",      "KeyL",   "KeyJ",         "Quote",
      "KeyK",      "Semicolon", "Backslash", "Comma",    "Slash",      "KeyN",   "KeyM",         "Period",
      "Tab",       "Space",  "Backquote", "Backspace",   "",           "Escape",
  };
  if (key_code == platform::kInsertKeyCode) return "Insert";
  if (key_code >= std::size(kCodes) || kCodes[key_code].empty()) return std::nullopt;
  return kCodes[key_code];
}

void hand_over_selections() {
  // The keeper serves X11's selections; a Wayland display has none to hand on.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  // Who owns each board is asked of the server, so a notice the loop left
  // unread (another program took one) changes nothing; the loop is not run
  // again here, where its pending redraws and page work would hold up the
  // end for as long as they last.
  struct Board {
    GtkClipboard* board;
    GdkAtom atom;
    const char* name;
  };
  std::vector<platform::HeldSelection> held;
  for (const Board& b : {Board{clipboard(), GDK_SELECTION_CLIPBOARD, "CLIPBOARD"},
                         Board{selection(), GDK_SELECTION_PRIMARY, "PRIMARY"}}) {
    const KeptForms* kept = served(b.board);
    // A clipboard manager that took the clipboard over owns it now.
    GdkWindow* owner = gdk_selection_owner_get(b.atom);
    if (kept && !kept->forms.empty() && owner) held.push_back({b.name, gdk_x11_window_get_xid(owner), kept->forms});
  }
  (void)platform::hand_selections_to_keeper(held);
}

platform::DesktopServices x11_desktop_services(MainThread& main) {
  // A kept clipboard may hold an image of tens of megabytes, read on one
  // thread, copied on another, served on the main thread. With its threshold
  // left to itself, glibc raises it as large blocks are freed and then
  // keeps such blocks in each thread's arena: every paste of a photo would
  // leave its copies behind. Fixed, every large block is the system's
  // again once freed.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  // The owner changes are counted from the start of the run.
  main.run_wait(
      [] {
        g_signal_connect(clipboard(), "owner-change",
                         G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer) { ++g_clipboard_changes; }), nullptr);
      },
      MainThread::kLimit);
  auto windows = std::make_shared<WindowProperties>();
  auto strokes = std::make_shared<X11KeyStrokes>();
  platform::DesktopServices s;

  // Lives as long as the services: until exit. The toolkit's connection
  // names a resource of its own, by which the reader knows the program.
  XID own_client = None;
  // On a Wayland display the toolkit has no X connection: the reader's own
  // connection then reads an XWayland clipboard the program never owns.
  main.run_wait(
      [&] {
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display)) own_client = XAllocID(GDK_DISPLAY_XDISPLAY(display));
      },
      MainThread::kLimit);
  auto reader = std::make_shared<X11ClipboardReader>(own_client);
  auto coming = std::make_shared<ComingClipboard>(
      [&main](const platform::ClipboardContents& forms, std::uint64_t over) { return put_back_over(main, forms, over); });
  s.clipboard_text = [&main, reader]() -> Result<std::optional<std::string>> {
    if (auto own = from_own_board(main, clipboard(), GDK_SELECTION_CLIPBOARD, text_form)) return std::move(*own);
    return reader->text(kTextRoom, kTextWait);
  };
  s.set_clipboard_text = [&main](std::string_view text) -> Result<void> {
    return main.compute<void>([copy = std::string(text)]() -> Result<void> {
      serve(clipboard(), {platform::ClipboardForm::own_text(copy)});
      return {};
    });
  };
  s.clear_clipboard = [&main]() -> Result<void> {
    return main.compute<void>([]() -> Result<void> {
      serve(clipboard(), {});
      return {};
    });
  };
  s.clipboard_changes = [] { return g_clipboard_changes.load(); };
  s.read_clipboard_ahead = [reader] { reader->read_ahead(); };
  s.clipboard_contents = [&main, reader, coming] {
    // The paste's text is the next serving.
    const auto pasting = [] { return g_servings + 1; };
    // What the program offers itself (put back after the last paste, say)
    // is at hand without asking anyone. Contents still coming may go back
    // between the look and the question whether they are: looked at again
    // then, once.
    for (int look = 1; look <= 2; ++look) {
      auto own = from_own_board(main, clipboard(), GDK_SELECTION_CLIPBOARD, all_forms);
      if (!own) break;
      reader->stop_reading_ahead();
      const auto still_coming = coming->take_over(own->serial, pasting());
      // Pasted over a text whose clipboard is still coming: that goes back
      // after this paste instead.
      if (still_coming == ComingClipboard::TakeOver::taken) return platform::KeptClipboard{{}, true, true};
      if (still_coming == ComingClipboard::TakeOver::came_back && look == 1) continue;
      return platform::KeptClipboard{std::move(own->forms), true};
    }
    // A copy the person made in the program's own window is the toolkit's.
    std::optional<platform::KeptClipboard> copied;
    main.run_wait([&] { copied = toolkit_clipboard(clipboard()); }, MainThread::kLimit);
    if (copied) {
      reader->stop_reading_ahead();
      return std::move(*copied);
    }
    // The paste does not wait for the owner: what it still sends goes back
    // once it came.
    platform::KeptClipboard read = reader->take(std::chrono::milliseconds(0), coming->expect(pasting()));
    if (!read.coming) coming->forget();
    return read;
  };
  s.restore_clipboard_when_read = [&main, coming](std::string_view pasted,
                                                  std::function<void(platform::LateRestore)> told) {
    const auto over = serving_of_text(main, pasted);
    if (!over) {
      coming->forget();
      told(platform::LateRestore::replaced);
      return;
    }
    coming->restore_over(*over, std::move(told));
  };
  s.forget_clipboard_coming = [coming] { coming->forget(); };
  s.clipboard_coming_begun = [reader] { return reader->left_read_brought_any(); };
  s.finish_clipboard_coming = [coming](std::chrono::milliseconds limit) {
    return coming->finish(ComingClipboard::Clock::now() + limit);
  };
  s.restore_clipboard = [&main](const platform::ClipboardContents& forms) -> Result<void> {
    return main.compute<void>([&forms]() -> Result<void> {
      serve(clipboard(), forms);
      // Where the desktop runs a clipboard manager, it keeps them once the
      // program ends.
      if (!forms.empty()) gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
      return {};
    });
  };
  auto primary = std::make_shared<X11Selection>();
  s.selection_text = [&main, primary](bool front_only, std::chrono::milliseconds limit) {
    // Whether the window in front owns the selection is for the X server to say.
    if (!front_only)
      if (auto own = from_own_board(main, selection(), GDK_SELECTION_PRIMARY, text_form)) return std::move(*own);
    return primary->text(front_only, limit);
  };
  s.set_selection_text = [&main](std::string_view text) -> Result<void> {
    return main.compute<void>([copy = std::string(text)]() -> Result<void> {
      serve(selection(), {platform::ClipboardForm::own_text(copy)});
      return {};
    });
  };
  s.post_key = [strokes](std::uint16_t key_code, bool down, std::uint64_t flags) {
    const auto code = code_of_system_key(key_code);
    const auto keycode = code ? x11_keycode(*code) : std::nullopt;
    if (!keycode) return false;
    if (!down) return strokes->up(*keycode);
    // The system's Command is Control here: Ctrl+V pastes, Ctrl+Z undoes.
    std::vector<KeySym> modifiers;
    if (flags & (platform::kCommandFlag | kControlFlag)) modifiers.push_back(XK_Control_L);
    if (flags & platform::kShiftFlag) modifiers.push_back(XK_Shift_L);
    if (flags & kOptionFlag) modifiers.push_back(XK_Alt_L);
    return strokes->down(*keycode, modifiers);
  };
  s.translate_key = [windows](std::uint16_t key_code) -> std::optional<std::u16string> {
    const auto code = code_of_system_key(key_code);
    const auto keycode = code ? x11_keycode(*code) : std::nullopt;
    if (!keycode) return std::nullopt;
    return windows->printed(*keycode);
  };
  s.frontmost = [windows] { return windows->frontmost(); };
  s.activate = [windows](std::int32_t pid) { return windows->activate(pid); };
  s.focused_window_title = [windows](std::int32_t pid) { return windows->title(pid); };
  return s;
}

}  // namespace plappino::desktop
