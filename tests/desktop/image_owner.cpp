// Copies an image as GTK programs copy one (the toolkit offers it in every
// image format it can write, each encoded when asked for) and stays, owning
// the clipboard, until another program takes it. Writes "owner" on standard
// output once it holds the clipboard.
//
//   image_owner <width> <height>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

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
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_image(clipboard, image);
  g_object_unref(image);
  std::printf("owner\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
