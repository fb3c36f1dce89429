// A small X11 application for the desktop test: one window with a text
// field that has the focus; whatever the field holds is written to the file
// named on the command line each time it changes.
//   paste_target <file> [<text selected at start> <key log> [pty]]
// With the further two, the field starts holding that text, selected, and
// every key press that reaches the window (modifiers themselves aside) is
// written to the key log as a line such as "ctrl+v", and every click on the
// field as the line "click". With "pty" it holds the other side of a
// terminal device open as a terminal does, while its window class names no
// terminal. With PASTE_TARGET_MAXIMIZED set the window starts maximized,
// under whatever floats above it.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void save(GtkTextBuffer* buffer, gpointer file) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::ofstream(static_cast<const char*>(file), std::ios::trunc) << text;
  g_free(text);
}

gboolean log_key(GtkWidget*, GdkEventKey* event, gpointer file) {
  if (event->is_modifier) return FALSE;
  std::string line;
  if (event->state & GDK_CONTROL_MASK) line += "ctrl+";
  if (event->state & GDK_SHIFT_MASK) line += "shift+";
  if (event->state & GDK_MOD1_MASK) line += "alt+";
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  line += name ? name : "?";
  std::ofstream(static_cast<const char*>(file), std::ios::app) << line << "\n";
  return FALSE;
}

gboolean log_click(GtkWidget*, GdkEventButton* event, gpointer file) {
  if (event->type == GDK_BUTTON_PRESS) std::ofstream(static_cast<const char*>(file), std::ios::app) << "click\n";
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && !(argc == 5 && std::string(argv[4]) == "pty")) return 2;
  if (argc == 5 && ::posix_openpt(O_RDWR | O_NOCTTY) < 0) return 3;
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zielfenster");
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 200);
  GtkWidget* field = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
  g_signal_connect(buffer, "changed", G_CALLBACK(save), argv[1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (argc >= 4) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(log_key), argv[3]);
    g_signal_connect(field, "button-press-event", G_CALLBACK(log_click), argv[3]);
  }
  gtk_widget_show_all(window);
  // Once shown: GTK's Wayland backend forgets a maximizing asked for before.
  if (std::getenv("PASTE_TARGET_MAXIMIZED")) gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_grab_focus(field);
  if (argc >= 4) {
    // Selected once the field is on the screen, so that it owns the selection.
    gtk_text_buffer_set_text(buffer, argv[2], -1);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
  }
  gtk_main();
  return 0;
}
