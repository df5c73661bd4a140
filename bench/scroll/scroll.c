/* Scrolling a grid of 3,000 picture tiles in a bare GTK 3 + WebKitGTK window
 * of the program's size, with WebKit's accelerated compositing off (what the
 * program chooses without a GPU) and on, alternating for five rounds: the
 * median and 95th percentile of the frame intervals while the page scrolls
 * itself by a fixed step every animation frame. Shows what the compositing
 * setting alone costs a long scrolled grid, apart from the interface. */
#include <stdio.h>
#include <stdlib.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

enum { kRounds = 5, kTiles = 3000 };

/* Tiles as the media grid lays them out: a square picture and a caption.
 * Forty distinct pictures, drawn once and reused, decode like thumbnails. */
static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{margin:0;font-family:system-ui,sans-serif;background:#f7f7f5}"
    "#grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:8px;padding:8px}"
    ".tile{border-radius:6px;background:#fff;box-shadow:0 1px 3px rgba(0,0,0,.2);overflow:hidden}"
    ".tile img{width:100%;aspect-ratio:1;object-fit:cover;display:block}"
    ".tile p{margin:4px 8px;font-size:13px}</style></head><body><div id=grid></div><script>"
    "const pics=[];for(let i=0;i<40;i++){const c=document.createElement('canvas');c.width=c.height=320;"
    "const g=c.getContext('2d');for(let y=0;y<320;y+=8)for(let x=0;x<320;x+=8){"
    "g.fillStyle=`hsl(${(x+y+i*37)%360},60%,${40+(x*y+i)%30}%)`;g.fillRect(x,y,8,8);}"
    "pics.push(c.toDataURL('image/jpeg',0.85));}"
    "const grid=document.getElementById('grid');let html='';"
    "for(let i=0;i<%d;i++)html+=`<div class=tile><img src=\"${pics[i%%40]}\"><p>IMG_${i}.JPG</p></div>`;"
    "grid.innerHTML=html;"
    "function run(){const gaps=[];let last=0,frames=0;"
    "function step(t){if(last)gaps.push(t-last);last=t;window.scrollBy(0,60);"
    "if(++frames<240&&window.scrollY+innerHeight<document.body.scrollHeight)requestAnimationFrame(step);"
    "else window.webkit.messageHandlers.done.postMessage(JSON.stringify(gaps));}"
    "requestAnimationFrame(step);}"
    "Promise.all([...document.images].slice(0,60).map(i=>i.decode().catch(()=>0))).then(()=>setTimeout(run,500));"
    "</script></body></html>";

typedef struct {
  GArray *gaps;
  GMainLoop *loop;
} Round;

static void on_done(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  Round *round = data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  for (char *p = text + 1; *p && *p != ']';) {
    double gap = strtod(p, &p);
    g_array_append_val(round->gaps, gap);
    if (*p == ',') ++p;
  }
  g_free(text);
  g_main_loop_quit(round->loop);
}

/* One scroll of the grid in a fresh window; appends its frame intervals. */
static void scroll_once(gboolean compositing, GArray *gaps) {
  Round round = {gaps, g_main_loop_new(NULL, FALSE)};
  WebKitUserContentManager *scripts = webkit_user_content_manager_new();
  g_signal_connect(scripts, "script-message-received::done", G_CALLBACK(on_done), &round);
  webkit_user_content_manager_register_script_message_handler(scripts, "done");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(scripts);
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      compositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  char *page = g_strdup_printf(kPage, kTiles);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  g_free(page);
  gtk_widget_show_all(window);
  g_main_loop_run(round.loop);
  gtk_widget_destroy(window);
  g_object_unref(scripts);
  g_main_loop_unref(round.loop);
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double percentile(GArray *values, double fraction) {
  qsort(values->data, values->len, sizeof(double), by_value);
  return g_array_index(values, double, (guint)(fraction * (values->len - 1)));
}

static void print_row(const char *metric, double ours, double reference) {
  printf("BENCH\t%s\t%.3g ms\t%.3g ms\t%.2fx\n", metric, ours, reference, reference > 0 ? ours / reference : 0.0);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GArray *off = g_array_new(FALSE, FALSE, sizeof(double));
  GArray *on = g_array_new(FALSE, FALSE, sizeof(double));
  for (int round = 0; round < kRounds; ++round) {
    scroll_once(FALSE, off);
    scroll_once(TRUE, on);
    fprintf(stderr, "scroll: round %d, %u and %u frames\n", round, off->len, on->len);
  }
  print_row("bare WebKit grid scroll, 3,000 tiles, frame median: compositing off (on)", percentile(off, 0.5),
            percentile(on, 0.5));
  print_row("bare WebKit grid scroll, 3,000 tiles, frame p95: compositing off (on)", percentile(off, 0.95),
            percentile(on, 0.95));
  g_array_free(off, TRUE);
  g_array_free(on, TRUE);
  return 0;
}
