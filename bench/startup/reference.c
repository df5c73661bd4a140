/* The baseline of the start-up benchmark: the least a GTK 3 + WebKitGTK
 * program does to show a page. One window of the program's size holding one
 * web view that loads a small static page; nothing else. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Reference</title>"
    "<style>body{font-family:system-ui,sans-serif;margin:40px;color:#1d2a24;background:#f7f7f5}"
    "h1{font-size:28px}p{font-size:15px;max-width:40em}</style></head><body>"
    "<h1>Reference page</h1><p>A static page in a bare web view: the time it takes to reach the "
    "screen is the yardstick the program's own start is measured against.</p></body></html>";

static void on_destroy(GtkWidget *widget, gpointer data) {
  (void)widget;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
