// Copies an image as GTK programs copy one (the toolkit offers it in every
// image format it can write, each encoded when asked for) and stays, owning
// the clipboard, until another program takes it. Writes "owner" on standard
// output once it holds the clipboard, and "handed image/png" each time a
// reader has taken the last piece of the PNG: a picture this large goes in
// pieces (INCR), and only the reader's deleting the closing empty piece ends
// its handover. A reader that gives up halfway is never said to have it.
//
//   image_owner <width> <height>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The PNG handovers under way: each reader's window and the property it is
// handed the pieces in.
std::vector<std::pair<Window, Atom>> handovers;
Atom png = None;

// Sees each request for the PNG before the toolkit answers it.
GdkFilterReturn note_png_request(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == SelectionRequest && event->xselectionrequest.target == png &&
      event->xselectionrequest.property != None) {
    const std::pair<Window, Atom> handover{event->xselectionrequest.requestor, event->xselectionrequest.property};
    if (std::find(handovers.begin(), handovers.end(), handover) == handovers.end()) handovers.push_back(handover);
  }
  return GDK_FILTER_CONTINUE;
}

// The reader deleted a piece; the toolkit answers with the next one, and
// with nothing once it deleted the closing empty one. A piece written is a
// request to the X server: none sent while the toolkit took the deletion
// means the handover has ended.
void handle(GdkEvent* event, gpointer) {
  if (event->type != GDK_PROPERTY_NOTIFY || event->property.state != GDK_PROPERTY_DELETE) {
    gtk_main_do_event(event);
    return;
  }
  const std::pair<Window, Atom> handover{gdk_x11_window_get_xid(event->property.window),
                                         gdk_x11_atom_to_xatom(event->property.atom)};
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const unsigned long before = NextRequest(x);
  gtk_main_do_event(event);
  const auto at = std::find(handovers.begin(), handovers.end(), handover);
  if (at == handovers.end() || NextRequest(x) != before) return;
  handovers.erase(at);
  std::printf("handed image/png\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!image) return 1;
  // A photograph's worth of change from pixel to pixel, so that no format
  // makes it small.
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  guint32 noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) {
      noise = noise * 1103515245u + 12345u;
      pixels[y * stride + x] = static_cast<guchar>((x + y) / 8 + ((noise >> 16) & 0x7));
    }
  png = gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "image/png");
  gdk_window_add_filter(nullptr, note_png_request, nullptr);
  gdk_event_handler_set(handle, nullptr, nullptr);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_image(clipboard, image);
  g_object_unref(image);
  std::printf("owner\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
