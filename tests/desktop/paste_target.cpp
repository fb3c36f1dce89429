// A small X11 application for the desktop test: one window with a text
// field that has the focus; whatever the field holds is written to the file
// named on the command line each time it changes.
#include <gtk/gtk.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zielfenster");
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 200);
  GtkWidget* field = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), "changed", G_CALLBACK(save), argv[1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  gtk_main();
  return 0;
}
