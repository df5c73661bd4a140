/* The baseline of the start-up benchmark: the least a GTK 3 + WebKitGTK
 * program does to show a page. One window of the program's size holding one
 * web view that loads a static page; nothing else. Like for like with the
 * program: the page comes the way the program's interface comes (a custom
 * scheme registered secure and CORS-enabled, answered from memory with a
 * content security policy: a page, one module script and one stylesheet,
 * each as large as the program's own), and compositing follows the same rule
 * (off without a GPU render node). */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Reference</title>"
    "<script type=\"module\" crossorigin src=\"/page.js\"></script>"
    "<link rel=\"stylesheet\" crossorigin href=\"/page.css\"></head><body>"
    "<h1>Reference page</h1><p>A static page in a bare web view: the time it takes to reach the "
    "screen is the yardstick the program's own start is measured against.</p></body></html>";
static const char kPolicy[] = "default-src 'self'; script-src 'self'; style-src 'self'";

/* `head`, padded with copies of `piece` to at least `size` bytes, then `tail`. */
static GBytes *padded(const char *head, const char *piece, const char *tail, size_t size) {
  GString *text = g_string_new(head);
  while (text->len + strlen(tail) < size) g_string_append(text, piece);
  g_string_append(text, tail);
  return g_string_free_to_bytes(text);
}

/* What the scheme serves: the page, and script the engine must parse and run
 * and style rules it must parse, as large as the program's. */
struct Files {
  GBytes *page, *script, *style;
};

static void answer(WebKitURISchemeRequest *request, gpointer data) {
  struct Files *files = data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  GBytes *body = files->page;
  const char *type = "text/html";
  if (g_strcmp0(path, "/page.js") == 0) {
    body = files->script;
    type = "text/javascript";
  } else if (g_strcmp0(path, "/page.css") == 0) {
    body = files->style;
    type = "text/css";
  }
  GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void serve_page(WebKitWebContext *context, size_t script_size, size_t style_size) {
  static struct Files files;
  files.page = g_bytes_new_static(kPage, sizeof kPage - 1);
  files.script = padded("var pad=[", "\"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\",",
                        "];document.title=pad.length;", script_size);
  files.style = padded("body{font-family:system-ui,sans-serif;margin:40px;color:#1d2a24;background:#f7f7f5}"
                       "h1{font-size:28px}p{font-size:15px;max-width:40em}",
                       ".unused-rule-padding>li:hover{color:#123456;margin:1px 2px}", "", style_size);
  webkit_web_context_register_uri_scheme(context, "app", answer, &files, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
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
  size_t script_size = argc > 1 ? strtoul(argv[1], NULL, 10) : 0;
  size_t style_size = argc > 2 ? strtoul(argv[2], NULL, 10) : 0;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  serve_page(webkit_web_context_get_default(), script_size, style_size);
  GtkWidget *view = webkit_web_view_new();
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
