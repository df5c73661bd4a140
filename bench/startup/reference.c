/* The baseline of the start-up benchmark: the least a GTK 3 + WebKitGTK
 * program does to show a page. One window of the program's size holding one
 * web view that loads a static page; nothing else. Like for like with the
 * program: the page is padded to the size the benchmark gives (the bytes of
 * the program's interface), and compositing follows the same rule (off
 * without a GPU render node). */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kHead[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Reference</title>"
    "<style>body{font-family:system-ui,sans-serif;margin:40px;color:#1d2a24;background:#f7f7f5}"
    "h1{font-size:28px}p{font-size:15px;max-width:40em}</style></head><body>"
    "<h1>Reference page</h1><p>A static page in a bare web view: the time it takes to reach the "
    "screen is the yardstick the program's own start is measured against.</p><script>var pad=[";
static const char kTail[] = "];</script></body></html>";
static const char kPiece[] = "\"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\",";

/* The page, at least `size` bytes: script the engine must parse and run. */
static GString *page_of(size_t size) {
  GString *page = g_string_new(kHead);
  while (page->len + sizeof kTail - 1 < size) g_string_append(page, kPiece);
  g_string_append(page, kTail);
  return page;
}

static gboolean has_gpu_render_node(void) {
  DIR *dri = opendir("/dev/dri");
  gboolean found = FALSE;
  if (!dri) return FALSE;
  for (struct dirent *entry; !found && (entry = readdir(dri));) found = strncmp(entry->d_name, "renderD", 7) == 0;
  closedir(dri);
  return found;
}

static void on_destroy(GtkWidget *widget, gpointer data) {
  (void)widget;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  size_t size = argc > 1 ? strtoul(argv[1], NULL, 10) : 0;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  GtkWidget *view = webkit_web_view_new();
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  GString *page = page_of(size);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page->str, "about:blank");
  g_string_free(page, TRUE);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
