// Another program's window on the test display and drags with the real pointer
// (xdotool drives it through the X server), for the suites that show windows.
// Each step waits for what the next one needs instead of sleeping: on a loaded
// machine the X server, this process and the window across may each lag.
// Header-only, as the kit's library links no GTK.
#pragma once

#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fennick::testkit {

inline constexpr int kSideWidth = 200;
inline constexpr int kSideHeight = 120;

// Turns the main loop until `done` holds; false when `limit` passed first (a
// guard against a hang, not a timing).
inline bool pump_gtk_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A window of kSideWidth x kSideHeight at (x, y) holding `content`, or null when
// it never showed. GTK maps a window before the X server shows it, and a press in
// between falls through to whatever lies beneath; so this waits for the server's
// map and a first draw after it.
inline GtkWidget* show_side_window(GtkWidget* content, int x, int y) {
  struct Shown {
    bool mapped = false;
    bool drawn = false;
  } shown;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_window_set_default_size(GTK_WINDOW(window), kSideWidth, kSideHeight);
  gtk_container_add(GTK_CONTAINER(window), content);
  gulong on_map = g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer s) -> gboolean {
    static_cast<Shown*>(s)->mapped = true;
    return FALSE;
  }), &shown);
  gulong on_draw = g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer s) -> gboolean {
    auto* seen = static_cast<Shown*>(s);
    if (seen->mapped) seen->drawn = true;
    return FALSE;
  }), &shown);
  gtk_widget_show_all(window);
  bool ready = pump_gtk_until([&] { return shown.drawn; });
  g_signal_handler_disconnect(window, on_map);
  g_signal_handler_disconnect(window, on_draw);
  if (ready) return window;
  gtk_widget_destroy(window);
  return nullptr;
}

// Runs xdotool with `steps` while the main loop turns (the windows it points at
// may be this process's to answer); false when it failed or could not run.
inline bool run_xdotool(std::vector<std::string> steps) {
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (auto& step : steps) argv.push_back(step.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, nullptr)) {
    return false;
  }
  struct Exit {
    bool done = false;
    int status = 0;
  } exit;
  g_child_watch_add(pid, [](GPid child, int status, gpointer e) {
    g_spawn_close_pid(child);
    *static_cast<Exit*>(e) = {true, status};
  }, &exit);
  if (!pump_gtk_until([&] { return exit.done; })) {
    ::kill(pid, SIGKILL);  // the watch still points at `exit`: let it fire before going
    pump_gtk_until([&] { return exit.done; });
    return false;
  }
  return g_spawn_check_wait_status(exit.status, nullptr);
}

// Moves the held pointer onto (x, y) and nudges it there until `ready` holds:
// each move hands the window beneath a fresh position to answer, so an answer
// that came before the page was listening is asked again. False past a minute.
inline bool hold_over_until(int x, int y, const std::function<bool()>& ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int nudge = 0; std::chrono::steady_clock::now() < deadline; ++nudge) {
    const int off = nudge % 2 * 10;
    if (!run_xdotool({"mousemove", std::to_string(x + off), std::to_string(y + off)})) return false;
    if (pump_gtk_until(ready, std::chrono::milliseconds(500))) return true;
  }
  return false;
}

// A window beside the program offering `uri` the way a file manager does,
// dragged from with the real pointer.
class UriDragSource {
 public:
  UriDragSource(std::string uri, int x, int y) : uri_(std::move(uri)), x_(x), y_(y) {
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("shoot"));
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(box);
    g_signal_connect(box, "drag-begin", G_CALLBACK(began), this);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(give), this);
    g_signal_connect(box, "drag-failed", G_CALLBACK(failed), this);
    g_signal_connect(box, "drag-end", G_CALLBACK(ended), this);
    window_ = show_side_window(box, x, y);
  }
  ~UriDragSource() {
    if (window_) gtk_widget_destroy(window_);
    if (context_) g_object_unref(context_);
  }
  UriDragSource(const UriDragSource&) = delete;
  UriDragSource& operator=(const UriDragSource&) = delete;

  bool shown() const { return window_ != nullptr; }

  // Presses on the window, drags onto the screen point (x, y) and lets go once
  // the window there has accepted the drag and `ready` holds (the page heard it),
  // then waits for the drop to end. True when the drop was taken.
  bool drag_to(int x, int y, const std::function<bool()>& ready) {
    if (!window_) return false;
    const int from_x = x_ + kSideWidth / 2, from_y = y_ + kSideHeight / 2;
    // A move past GTK's drag threshold with the button held begins the drag.
    bool held = run_xdotool({"mousemove", std::to_string(from_x), std::to_string(from_y), "mousedown", "1",
                             "mousemove", std::to_string(from_x + 30), std::to_string(from_y + 10)}) &&
                pump_gtk_until([&] { return context_ != nullptr || ended_; }) && !ended_;
    // The release drops only onto a window that has answered with an action;
    // before that GTK cancels the drag.
    bool accepted = held && hold_over_until(x, y, [&] {
      return !ended_ && gdk_drag_context_get_dest_window(context_) != nullptr &&
             gdk_drag_context_get_selected_action(context_) != 0 && ready();
    });
    bool released = run_xdotool({"mouseup", "1"});
    if (!held) return false;
    return accepted && released && pump_gtk_until([&] { return ended_; }) && !failed_;
  }

 private:
  static void began(GtkWidget*, GdkDragContext* context, gpointer self) {
    static_cast<UriDragSource*>(self)->context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
  }
  static void give(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    char* uris[] = {static_cast<UriDragSource*>(self)->uri_.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  }
  static gboolean failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer self) {
    static_cast<UriDragSource*>(self)->failed_ = true;
    return FALSE;
  }
  static void ended(GtkWidget*, GdkDragContext*, gpointer self) { static_cast<UriDragSource*>(self)->ended_ = true; }

  std::string uri_;
  int x_;
  int y_;
  GtkWidget* window_ = nullptr;
  GdkDragContext* context_ = nullptr;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace fennick::testkit
